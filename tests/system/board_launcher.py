"""A board as a door sees it, for one caller: it listens on 127.0.0.1, accepts
the caller, negotiates the telnet session as boards do (it offers echo and
suppress-go-ahead, asks for the terminal type and window size, and reads the
client's answers), writes DOOR32.SYS for the caller's node naming the accepted
socket's descriptor, and execs the door's command line with --dropfile and the
drop file's path put in front of the door's own arguments.

    board_launcher.py NODE_DIR PORT_FILE PROGRAM [ARGUMENT...]

The port it listens on goes into PORT_FILE once it listens. The door inherits
nothing else of it: no KESTAL_COMM, the caller's socket as its descriptor."""

import os
import select
import socket
import sys
import time

IAC, DO, WILL = 255, 253, 251
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31
NEGOTIATION = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, TTYPE, IAC, DO, NAWS])


def door32(handle, name="John Doe", minutes=60, node=1):
    lines = ["2", str(handle), "0", "Launcher Test BBS 1.0", "7", name, "jdoe", "10", str(minutes), "1", str(node)]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def read_answers(conn, quiet=0.3, limit=5.0):
    """What the client answers to the negotiation, read until it has been
    quiet a moment; a board takes its terminal type from it."""
    deadline = time.time() + limit
    while time.time() < deadline:
        ready, _, _ = select.select([conn], [], [], quiet)
        if not ready or not conn.recv(4096):
            return


def main():
    node_dir, port_file, program, *arguments = sys.argv[1:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    conn, _ = listener.accept()
    listener.close()
    conn.sendall(NEGOTIATION)
    read_answers(conn)
    drop = os.path.join(node_dir, "DOOR32.SYS")
    with open(drop, "wb") as f:
        f.write(door32(conn.fileno()))
    os.set_inheritable(conn.fileno(), True)
    os.execv(program, [program, "--dropfile", drop, *arguments])


if __name__ == "__main__":
    main()
