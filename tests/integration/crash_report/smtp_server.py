"""A local SMTP server for the crash-mail tests: aiosmtpd on 127.0.0.1 with AUTH LOGIN and PLAIN (without
TLS, loopback only). Each received mail is parsed with the email package and written to OUT_DIR as
N.json (envelope, login, subject, text parts, attachments) with each attachment's bytes in N.att<i>.
Prints "READY <port>" once it accepts connections; runs until it is killed."""
import json
import os
import socket
import sys
import threading
from email import policy
from email.parser import BytesParser

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult


class Server(SMTP):
    """aiosmtpd as common mail servers behave: mechanism names in any case, and the LOGIN questions
    "Username:" and "Password:"."""

    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"

    async def smtp_AUTH(self, arg):
        if arg:
            parts = arg.split(" ", 1)
            parts[0] = parts[0].upper()
            arg = " ".join(parts)
        return await super().smtp_AUTH(arg)


class ServerController(Controller):
    def factory(self):
        return Server(self.handler, **self.SMTP_kwargs)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == self.user and auth_data.password == self.password
        return AuthResult(success=ok, handled=False, auth_data=auth_data)


class Saver:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        n = self.count
        self.count += 1
        msg = BytesParser(policy=policy.compat32).parsebytes(envelope.original_content)
        out = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": session.auth_data.login.decode() if session.auth_data is not None else "",
            "subject": msg["Subject"] or "",
            "html": [],
            "plain": [],
            "attachments": [],
        }
        for part in msg.walk():
            if part.is_multipart():
                continue
            name = part.get_filename()
            if name is not None:
                data = part.get_payload(decode=True) or b""
                path = os.path.join(self.folder, "%d.att%d" % (n, len(out["attachments"])))
                with open(path, "wb") as f:
                    f.write(data)
                out["attachments"].append({"name": name, "type": part.get_content_type(),
                                           "raw_type": part.get("Content-Type", ""), "file": path})
            elif part.get_content_type() == "text/html":
                out["html"].append((part.get_payload(decode=True) or b"").decode("latin-1"))
            elif part.get_content_type() == "text/plain":
                out["plain"].append((part.get_payload(decode=True) or b"").decode("latin-1"))
        tmp = os.path.join(self.folder, "%d.tmp" % n)
        with open(tmp, "w") as f:
            json.dump(out, f)
        os.rename(tmp, os.path.join(self.folder, "%d.json" % n))
        return "250 Message accepted for delivery"


def main():
    folder, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
    port = free_port()
    controller = ServerController(Saver(folder), hostname="127.0.0.1", port=port,
                            authenticator=Authenticator(user, password), auth_require_tls=False,
                            auth_exclude_mechanism=["CRAM-MD5"])
    controller.start()
    print("READY %d" % port, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
