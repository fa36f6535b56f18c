#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 with a fresh self-signed certificate, for the WinINet tests.

Every request is answered with 200 and a body that echoes it: the request line, the header
lines in the order they arrived, an empty line and the request body. "/quit" ends the server,
as does a minute without a request. Usage: https_echo_server.py PORT_FILE
The port is written to PORT_FILE once the server listens.
"""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile


class Echo(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        lines = [self.requestline] + [f"{k}: {v}" for k, v in self.headers.items()]
        echo = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body
        self.send_response(200)
        self.send_header("Content-Length", str(len(echo)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(echo)
        if self.path == "/quit":
            self.server.quit = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = answer

    def log_message(self, *args):
        pass


def main():
    port_file = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=not-this-host", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        server = http.server.HTTPServer(("127.0.0.1", 0), Echo)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        server.timeout = 60
        server.quit = False
        server.handle_timeout = lambda: setattr(server, "quit", True)
    with open(port_file + ".part", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(port_file + ".part", port_file)
    while not server.quit:
        server.handle_request()


if __name__ == "__main__":
    main()
