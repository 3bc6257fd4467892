#!/usr/bin/python3
"""FTP server for the tests: one user on one folder, on 127.0.0.1 and a free port.

Prints "PORT <n>" once it listens, then serves until its standard input closes, so a test that
dies leaves no server behind. With --cert it offers TLS (AUTH TLS) without demanding it.
With --retr-end it ends a download badly once every byte has gone: it answers 426, keeps the
data connection open (with or without its 226), never answers, or answers late; --retr-pause
stalls every download for a while. --max-cons-per-ip refuses connections beyond a number. With --stor-end it holds back its reply to
an upload whose every byte has come, and with --quit it ends a session without answering QUIT;
--events records these moments (and every disconnection) for a test to wait on.
"""
import argparse
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


def make_certificate(pem, ca_file):
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.set_version(2)
    cert.get_subject().CN = "127.0.0.1"
    cert.set_serial_number(int.from_bytes(os.urandom(8), "big"))
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(86400)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.add_extensions([
        crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE"),
        crypto.X509Extension(b"subjectAltName", False, b"IP:127.0.0.1"),
    ])
    cert.sign(key, "sha256")
    cert_pem = crypto.dump_certificate(crypto.FILETYPE_PEM, cert)
    with open(pem, "wb") as f:
        f.write(cert_pem + crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    with open(ca_file, "wb") as f:
        f.write(cert_pem)


def with_scripted_end(handler, mode, only):
    base_dtp = handler.dtp_handler

    class ScriptedEnd(base_dtp):
        def scripted(self):
            if self.receive or self.file_obj is None:
                return False
            return only is None or os.path.basename(self.file_obj.name) == only

        def close_when_done(self):
            if mode == "hold" and self.scripted():
                return  # every byte goes out and the connection stays open
            if mode == "hold226" and self.scripted():
                # every byte goes out and is confirmed, but the connection stays open
                def confirm_when_sent():
                    if self._closed:
                        return
                    if self.producer_fifo:
                        self.ioloop.call_later(0.02, confirm_when_sent)
                        return
                    self.cmd_channel.respond("226 Transfer complete.")
                    self._resp = ()

                confirm_when_sent()
                return
            super().close_when_done()

        def close(self):
            if not self._closed and self.scripted() and self._resp and \
                    self._resp[0].startswith("226"):
                logfun = self._resp[1]
                if mode == "426":
                    self._resp = ("426 Connection closed; transfer aborted.", logfun)
                elif mode == "silent" or mode.startswith("late:"):
                    self._resp = ()
                    if mode.startswith("late:"):
                        cmd = self.cmd_channel

                        def answer():
                            if cmd.connected:
                                cmd.respond("226 Transfer complete.", logfun=logfun)

                        cmd.ioloop.call_later(float(mode[5:]), answer)
            super().close()

    class Scripted(handler):
        dtp_handler = ScriptedEnd
        use_sendfile = False  # the end of a transfer goes through close_when_done

    return Scripted


def with_scripted_upload_end(handler, mode, event):
    """The reply to an upload whose every byte has come: never (silent), or once the file
    named after "until:" exists."""
    base_dtp = handler.dtp_handler

    class HeldUploadEnd(base_dtp):
        def close(self):
            if not self._closed and self.receive and self._resp and \
                    self._resp[0].startswith("226"):
                resp = self._resp
                self._resp = ()
                cmd = self.cmd_channel
                event("upload whole, unanswered")
                if mode.startswith("until:"):
                    trigger = mode[6:]

                    def answer():
                        if not cmd.connected:
                            return
                        if os.path.exists(trigger):
                            event("upload answered")
                            cmd.respond(resp[0], logfun=resp[1])
                        else:
                            cmd.ioloop.call_later(0.02, answer)

                    cmd.ioloop.call_later(0.02, answer)
            super().close()

    class Scripted(handler):
        dtp_handler = HeldUploadEnd

    return Scripted


def with_scripted_quit(handler, mode, event):
    """A session's end without a reply to QUIT: the connection stays open (silent) or is closed
    (close)."""

    class Scripted(handler):
        def ftp_QUIT(self, line):
            event("QUIT unanswered")
            if mode == "close":
                self.close()

    return Scripted


def with_events(handler, event):
    class Watched(handler):
        def on_disconnect(self):
            event("disconnected")
            super().on_disconnect()

        def on_file_sent(self, file):
            event("file sent whole")
            super().on_file_sent(file)

    return Watched


def with_freed_slot_on_quit(handler, after=0.0):
    """The connection's place under --max-cons-per-ip is free once QUIT is answered, or `after`
    seconds later, as a server frees it only once the process that served it is gone."""

    class Freeing(handler):
        def ftp_QUIT(self, line):
            ip, server = self.remote_ip, self.server
            if ip in server.ip_map:
                self.remote_ip = None
                if after > 0:
                    held = server.ip_map
                    threading.Timer(after, lambda: ip in held and held.remove(ip)).start()
                else:
                    server.ip_map.remove(ip)
            return super().ftp_QUIT(line)

    return Freeing


def with_paused_downloads(handler, after, seconds):
    """Every download stops sending for `seconds` once `after` bytes have gone."""
    from pyftpdlib.filesystems import AbstractedFS
    import time

    class PausingFile:
        def __init__(self, f):
            self._f = f
            self._sent = 0
            self._paused = False

        def read(self, n=-1):
            if not self._paused and self._sent >= after:
                self._paused = True
                time.sleep(seconds)
            data = self._f.read(n if self._paused else min(n, after - self._sent))
            self._sent += len(data)
            return data

        def __getattr__(self, name):
            return getattr(self._f, name)

    class PausingFS(handler.abstracted_fs):
        def open(self, filename, mode):
            f = super().open(filename, mode)
            return PausingFile(f) if "r" in mode else f

    class Pausing(handler):
        abstracted_fs = PausingFS
        use_sendfile = False

    return Pausing


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--cert", help="PEM file holding the certificate and its key")
    p.add_argument("--make-cert", metavar="CA_FILE",
                   help="first make a certificate for 127.0.0.1 into --cert, and the "
                        "certificate alone into CA_FILE for the client to trust")
    p.add_argument("--require-tls", action="store_true")
    p.add_argument("--log", help="file that records every command the server receives")
    p.add_argument("--size-reply",
                   help="reply to every SIZE with this line, whatever the file (a hostile server)")
    p.add_argument("--retr-end", metavar="MODE",
                   help="after every byte of a download: 426 (refuse it), hold (keep the data "
                        "connection open, no reply), hold226 (keep it open, reply 226), silent "
                        "(close it, never reply) or late:S (close it, reply after S seconds)")
    p.add_argument("--retr-end-file", metavar="NAME",
                   help="only downloads of files of this name end by --retr-end")
    p.add_argument("--stor-end", metavar="MODE",
                   help="after every byte of an upload: silent (never reply) or until:PATH "
                        "(reply once PATH exists)")
    p.add_argument("--quit", metavar="MODE",
                   help="on QUIT: silent (no reply, the connection stays open) or close (no "
                        "reply, the connection is closed)")
    p.add_argument("--events", help="file that records scripted moments and disconnections")
    p.add_argument("--free-slot-after", type=float, default=0.0,
                   help="with --max-cons-per-ip: a connection's place is free this many "
                        "seconds after its QUIT is answered")
    p.add_argument("--max-cons-per-ip", type=int, default=0,
                   help="refuse more connections than this from one address (421); a "
                        "connection's place is free once its QUIT is answered")
    p.add_argument("--retr-pause", metavar="BYTES:SECONDS",
                   help="every download stops sending for SECONDS once BYTES have gone")
    a = p.parse_args()

    if a.make_cert:
        make_certificate(a.cert, a.make_cert)

    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")

    handler = FTPHandler
    if a.cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        handler = TLS_FTPHandler
        handler.certfile = a.cert
        handler.tls_control_required = a.require_tls
        handler.tls_data_required = a.require_tls
    handler.authorizer = auth
    handler.auth_failed_timeout = 0.1
    handler.passive_ports = None
    handler.permit_foreign_addresses = False

    if a.size_reply:
        class Misreporting(handler):
            def ftp_SIZE(self, path):
                self.respond(a.size_reply)

        handler = Misreporting

    if a.retr_end:
        handler = with_scripted_end(handler, a.retr_end, a.retr_end_file)

    events = open(a.events, "a", buffering=1) if a.events else None

    def event(what):
        if events:
            events.write(what + "\n")

    if a.stor_end:
        handler = with_scripted_upload_end(handler, a.stor_end, event)
    if a.quit:
        handler = with_scripted_quit(handler, a.quit, event)
    if a.max_cons_per_ip:
        handler = with_freed_slot_on_quit(handler, a.free_slot_after)
    if a.retr_pause:
        after, seconds = a.retr_pause.split(":")
        handler = with_paused_downloads(handler, int(after), float(seconds))
    handler = with_events(handler, event)

    if a.log:
        log = open(a.log, "a", buffering=1)

        class Logged(handler):
            def pre_process_command(self, line, cmd, arg):
                shown = "PASS ****" if cmd == "PASS" else line
                secure = "tls" if getattr(self, "_ssl_established", False) else "plain"
                log.write("%s %s %s\n" % (secure, self.username or "-", shown))
                return super().pre_process_command(line, cmd, arg)

        handler = Logged

    import logging
    logging.basicConfig(level=logging.CRITICAL)
    # A thread and loop of its own for every session, as real servers keep sessions apart: in one
    # shared loop a session that starts while another ends can lose its socket to the other's
    # late clean-up when the system hands it the same descriptor.
    server = ThreadedFTPServer(("127.0.0.1", 0), handler)
    server.max_cons_per_ip = a.max_cons_per_ip
    print("PORT %d" % server.socket.getsockname()[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        server.close_all()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
