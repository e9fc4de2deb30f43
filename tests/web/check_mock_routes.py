#!/usr/bin/python3
"""Checks that the mock station answers what its route lists say: every row of ROUTES reaches
one of its handlers with the key (and the key rows refuse without it), and every row of
NOT_SERVED is answered 404. The station tests compare the two lists with the program's route
table, so together they keep the mock from drifting from the real API.
"""

import os
import sys
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mock_station  # noqa: E402

KEY = 'routekey'


def ask(base, method, path, key):
    url = base + path + ('?k=' + KEY if key else '')
    data = b'{}' if method == 'POST' else None
    request = urllib.request.Request(url, data=data, method=method, headers={'Content-Type': 'application/json'})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, answer.headers
    except urllib.error.HTTPError as e:
        return e.code, e.headers


def sample(path, prefix):
    # A prefix row is asked for a name under it.
    return path + 'x' if prefix else path


def main():
    server, _ = mock_station.serve(port=0, key=KEY)
    base = 'http://127.0.0.1:%d' % server.server_address[1]
    failures = []
    try:
        for methods, path, prefix, access in mock_station.ROUTES:
            for method in methods:
                status, headers = ask(base, method, sample(path, prefix), key=True)
                if headers.get('X-Mock-Unhandled'):
                    failures.append('%s %s: listed but not served (%d)' % (method, path, status))
                if access == 'key':
                    status, _ = ask(base, method, sample(path, prefix), key=False)
                    if status != 401:
                        failures.append('%s %s: answered %d without the key' % (method, path, status))
        for methods, path, prefix, _ in mock_station.NOT_SERVED:
            for method in methods:
                status, _ = ask(base, method, sample(path, prefix), key=True)
                if status != 404:
                    failures.append('%s %s: listed as not served but answered %d' % (method, path, status))
    finally:
        server.shutdown()
    for line in failures:
        print(line)
    print('%d failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
