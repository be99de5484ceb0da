/* The floor of the link road over TLS: what no launcher can avoid. One POST of the token to the API over
 * TLS with OpenSSL, the server's certificate checked for its address against the system's certificate
 * folder (looked up by hash, as Qt does, not the whole bundle parsed), the answer handed to the client
 * through a pipe, and execv of the client. No Qt, no screen.
 *   bench_floor_tls_link <address> <port> <token> <client> */
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == NULL || SSL_CTX_load_verify_dir(context, X509_get_default_cert_dir()) != 1)
        return 3;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, NULL);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[2]))};
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0 || inet_pton(AF_INET, argv[1], &address.sin_addr) != 1
        || connect(descriptor, (struct sockaddr*)&address, sizeof address) != 0)
        return 3;
    SSL* tls = SSL_new(context);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), argv[1]);
    SSL_set_fd(tls, descriptor);
    if (SSL_connect(tls) != 1)
        return 4;
    char body[256], request[1024];
    const int bodyLength = snprintf(body, sizeof body, "{\"token\":\"%s\"}", argv[3]);
    const int length = snprintf(request, sizeof request,
                                "POST /api/connect/redeem HTTP/1.1\r\nHost: %s:%s\r\nContent-Type: application/json\r\n"
                                "Content-Length: %d\r\nConnection: close\r\n\r\n%s",
                                argv[1], argv[2], bodyLength, body);
    if (SSL_write(tls, request, length) != length)
        return 4;
    static char answer[65536];
    size_t total = 0;
    int count;
    while (total < sizeof answer && (count = SSL_read(tls, answer + total, (int)(sizeof answer - total))) > 0)
        total += (size_t)count;
    if (total < 12 || memcmp(answer, "HTTP/1.1 200", 12) != 0)
        return 5;
    int ends[2];
    if (pipe(ends) != 0 || write(ends[1], answer, total) != (ssize_t)total)
        return 6;
    close(ends[1]);
    char handOff[32];
    snprintf(handOff, sizeof handOff, "/args-from:fd:%d", ends[0]);
    char* arguments[] = {argv[4], handOff, NULL};
    execv(argv[4], arguments);
    return 7;
}
