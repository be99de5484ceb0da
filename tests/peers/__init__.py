"""The real peers every end-to-end test, the demo and the benchmarks run the launcher against: a private
X display and desktop, the accessibility bus, an RDP server, the development service, misbehaving HTTP
servers, the recording client's records, and the launcher's contract as literal values.

Import with tests/ on PYTHONPATH (CTest, scripts/demo and bench/run set it)."""
