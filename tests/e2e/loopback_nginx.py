"""A real nginx on loopback with its own configuration, files and logs in a temporary folder.

    with LoopbackNginx(locations, files) as nginx:
        nginx.port, nginx.access_log()

`locations` is the text of the server block (location blocks; "{root}" and "{port}" are filled
in); `files` maps names to bytes placed in the server's root folder; `servers` is the text of
further server blocks (same placeholders), which listen on the same port under their own names.
"""
import os
import shutil
import socket
import subprocess
import tempfile

import wenk

CONFIG = """
worker_processes 1;
daemon off;
pid {folder}/nginx.pid;
error_log {folder}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log {folder}/access.log;
  client_body_temp_path {folder}/tmp/body;
  proxy_temp_path {folder}/tmp/proxy;
  fastcgi_temp_path {folder}/tmp/fastcgi;
  uwsgi_temp_path {folder}/tmp/uwsgi;
  scgi_temp_path {folder}/tmp/scgi;
  types {{ text/plain txt; application/octet-stream bin; }}
  default_type text/plain;
  keepalive_requests 100000;
  server {{
    listen 127.0.0.1:{port} default_server;
    root {root};
{locations}
  }}
{servers}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class LoopbackNginx:
    def __init__(self, locations, files=None, servers=""):
        self.locations = locations
        self.servers = servers
        self.files = files or {}
        self.folder = None
        self.process = None
        self.port = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        self.folder = tempfile.mkdtemp(prefix="wenk-nginx-")
        root = os.path.join(self.folder, "www")
        os.makedirs(os.path.join(self.folder, "tmp"))
        os.makedirs(root)
        for name, content in self.files.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(content)
        # Workers run as an unprivileged user when started as root: let them read the files.
        for path, dirs, names in os.walk(self.folder):
            os.chmod(path, 0o777 if path.endswith("tmp") else 0o755)
            for name in names:
                os.chmod(os.path.join(path, name), 0o644)
        self.port = free_port()
        config = os.path.join(self.folder, "nginx.conf")
        with open(config, "w") as f:
            fill = lambda text: text.replace("{root}", root).replace("{port}", str(self.port))
            f.write(CONFIG.format(folder=self.folder, port=self.port, root=root, locations=fill(self.locations),
                                  servers=fill(self.servers)))
        self.process = subprocess.Popen([binary, "-p", self.folder, "-c", config, "-e", os.path.join(self.folder, "error.log")],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def listening():
            if self.process.poll() is not None:
                raise RuntimeError("nginx did not start: %s" % self.process.stderr.read().decode("utf-8", "replace"))
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False
        wenk.wait_until(listening, timeout=10, what="nginx to listen on port %d" % self.port)

    def access_log(self):
        with open(os.path.join(self.folder, "access.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process is not None:
            wenk.end_process(self.process)
        if self.process is not None:
            self.process.stderr.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None
