#!/usr/bin/env python3
"""A throwaway RFC 3161 time-stamp authority on the loopback address, for tests of timestamped
signing. It makes its own root and TSA certificate in DIR once (DIR/root.pem is what a verifier
trusts), answers every POSTed time-stamp query with `openssl ts -reply`, and writes its URL to
URL_FILE once it listens. It serves until it is ended.

Usage: test-tsa.py DIR URL_FILE
"""

import http.server
import os
import subprocess
import sys
import tempfile

EXTENSIONS = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = Pellarin Bridge Test Time-Stamp Authority
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[tsa]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

TS_CONFIG = """[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {serial}
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_authority(directory):
    if os.path.exists(os.path.join(directory, "ts.cnf")):
        return
    os.makedirs(directory, exist_ok=True)

    def path(name):
        return os.path.join(directory, name)

    with open(path("ext.cnf"), "w") as file:
        file.write(EXTENSIONS)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-noenc", "-keyout", path("root.key"),
            "-out", path("root.pem"), "-days", "3650", "-sha256", "-config", path("ext.cnf"),
            "-extensions", "root", "-subj", "/CN=Pellarin Bridge Test TSA Root")
    openssl("req", "-newkey", "rsa:2048", "-noenc", "-keyout", path("tsa.key"),
            "-out", path("tsa.csr"), "-config", path("ext.cnf"))
    openssl("x509", "-req", "-in", path("tsa.csr"), "-CA", path("root.pem"),
            "-CAkey", path("root.key"), "-set_serial", "1", "-out", path("tsa.pem"),
            "-days", "3650", "-sha256", "-extfile", path("ext.cnf"), "-extensions", "tsa")
    with open(path("serial"), "w") as file:
        file.write("01\n")
    # Written last: its presence says the authority is complete.
    with open(path("ts.cnf"), "w") as file:
        file.write(TS_CONFIG.format(serial=path("serial")))


def handler_for(directory):
    class TimeStampHandler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with tempfile.TemporaryDirectory() as work:
                query_file = os.path.join(work, "query.tsq")
                reply_file = os.path.join(work, "reply.tsr")
                with open(query_file, "wb") as file:
                    file.write(query)
                result = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", os.path.join(directory, "ts.cnf"),
                     "-queryfile", query_file, "-inkey", os.path.join(directory, "tsa.key"),
                     "-signer", os.path.join(directory, "tsa.pem"), "-out", reply_file],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if result.returncode != 0:
                    self.send_error(400)
                    return
                with open(reply_file, "rb") as file:
                    reply = file.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *arguments):
            pass

    return TimeStampHandler


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    directory, url_file = os.path.abspath(sys.argv[1]), sys.argv[2]
    make_authority(directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(directory))
    staged = url_file + ".part"
    with open(staged, "w") as file:
        file.write(f"http://127.0.0.1:{server.server_address[1]}/\n")
    os.replace(staged, url_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
