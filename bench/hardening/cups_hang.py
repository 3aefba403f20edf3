"""A relay between the program and a CUPS scheduler that stops the scheduler (SIGSTOP) right
after it has answered a CUPS-Get-Default request in full, once armed: the scheduler answers the
program's first question and hangs before the next one, whatever the timing.

    python3 cups_hang.py LISTEN_SOCKET CUPSD_SOCKET CUPSD_PID ARM_FILE DONE_FILE

Armed while ARM_FILE exists and DONE_FILE does not; writes DONE_FILE once it has stopped the
scheduler."""
import os
import select
import signal
import socket
import sys

listen_path, cupsd_path, cupsd_pid, arm_file, done_file = sys.argv[1:6]
cupsd_pid = int(cupsd_pid)
if os.path.exists(listen_path):
    os.unlink(listen_path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(listen_path)
os.chmod(listen_path, 0o777)
server.listen(64)

peer = {}      # socket -> the other end
watched = {}   # upstream socket -> bytes of the answer so far, for a CUPS-Get-Default request


def answer_complete(data):
    while data.startswith(b"HTTP/1.1 100"):
        data = data.partition(b"\r\n\r\n")[2]
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return False
    headers = head.lower()
    if b"transfer-encoding: chunked" in headers:
        return body.endswith(b"0\r\n\r\n")
    for line in headers.split(b"\r\n"):
        if line.startswith(b"content-length:"):
            return len(body) >= int(line.split(b":")[1])
    return False


def close(s):
    other = peer.pop(s, None)
    watched.pop(s, None)
    s.close()
    if other is not None:
        peer.pop(other, None)
        watched.pop(other, None)
        other.close()


while True:
    readable, _, _ = select.select([server] + list(peer), [], [])
    for s in readable:
        if s is server:
            client, _ = server.accept()
            upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            upstream.connect(cupsd_path)
            peer[client] = upstream
            peer[upstream] = client
            continue
        if s not in peer:
            continue
        try:
            data = s.recv(65536)
        except OSError:
            data = b""
        if not data:
            close(s)
            continue
        other = peer[s]
        # CUPS-Get-Default is operation 0x4001, just after the IPP version in the body.
        request = data.startswith(b"\x02\x00\x40\x01") or b"\r\n\r\n\x02\x00\x40\x01" in data
        if request and os.path.exists(arm_file) and not os.path.exists(done_file):
            watched[other] = b""
        other.sendall(data)
        if s in watched:
            watched[s] += data
            if answer_complete(watched[s]):
                os.kill(cupsd_pid, signal.SIGSTOP)
                del watched[s]
                with open(done_file, "w") as f:
                    f.write("stopped\n")
