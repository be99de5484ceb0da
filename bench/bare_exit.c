/* The floor of a process: started, linked with the C library alone, returns at once. */
int main(void)
{
    return 0;
}
