"""Shared set-up of the page scripts: a target (the mock station, or a running Groovra given by
its base address and control key) and small HTTP helpers."""

import json
import os
import sys
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


class Target:
    def __init__(self, base, key, server=None, station=None):
        self.base = base.rstrip('/')
        self.key = key
        self.server = server
        self.station = station

    @property
    def mock(self):
        return self.server is not None

    def url(self, path):
        return self.base + path

    def request(self, method, path, body=None, key=True, timeout=15):
        """(status, parsed JSON or text) of one request."""
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url(path), data=data, method=method)
        if body is not None:
            req.add_header('Content-Type', 'application/json')
        if key:
            req.add_header('x-groovra-key', self.key)
        try:
            with urllib.request.urlopen(req, timeout=timeout) as res:
                status, raw, ctype = res.status, res.read(), res.headers.get('Content-Type', '')
        except urllib.error.HTTPError as e:
            status, raw, ctype = e.code, e.read(), e.headers.get('Content-Type', '')
        if 'json' in ctype:
            return status, json.loads(raw or b'null')
        return status, raw.decode('utf-8', 'replace')

    def action(self, name, **fields):
        return self.request('POST', '/api/action', dict(action=name, **fields))

    def state(self):
        return self.request('GET', '/api/state')[1]

    def mock_call(self, path, body=None):
        if not self.mock:
            raise RuntimeError('only the mock station takes ' + path)
        return self.request('POST' if body is not None else 'GET', '/_mock/' + path, body, key=False)

    def restart(self, prepare=None):
        """Stops the mock and starts a fresh one on the same port, as when the program restarts."""
        self.stop()
        self.start(prepare)

    def stop(self):
        """Stops the mock; start() brings a fresh one back on the same port."""
        self.port = self.server.server_address[1]
        self.server.shutdown()

    def start(self, prepare=None):
        import mock_station
        self.server, self.station = mock_station.serve(port=self.port, key=self.key, prepare=prepare)

    def close(self):
        if self.server:
            self.server.shutdown()


def target_from_args(args):
    """--base and --key name a running program; without --base the mock station is started."""
    if args.base:
        if not args.key:
            raise SystemExit('--key is needed with --base')
        return Target(args.base, args.key)
    import mock_station
    server, station = mock_station.serve(port=args.port, key=args.key or 'devkey')
    return Target('http://127.0.0.1:%d' % server.server_address[1], station.key, server, station)


def add_target_args(ap):
    ap.add_argument('--base', help='address of a running Groovra, e.g. http://127.0.0.1:8787 (default: start the mock)')
    ap.add_argument('--key', help='its control key')
    ap.add_argument('--port', type=int, default=0, help='port for the mock (default: any free one)')
