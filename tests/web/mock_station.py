#!/usr/bin/python3
"""A stand-in for Groovra's local web server, for working on the pages without the program.

It serves resources/web the way the program does (the overlay, the control page with its three
substitutions, fonts, the logo and QR images), answers the control API with a small canned
station, and speaks the WebSocket channel: "state" twice a second to control clients, "show",
"hide", "config" and "shout" to everyone.

Extra routes under /_mock/ drive it from tests (loopback only, no key):
  GET  /_mock/ping              {"mock": true}
  GET  /_mock/calls             the API calls received so far
  POST /_mock/show {artist, title, art, dj, seconds}     broadcast a "show"
  POST /_mock/hide                                       broadcast a "hide"
  POST /_mock/shout {name, detail, seconds}              broadcast a "shout"
  POST /_mock/config {look: {...}, b2b: {...}, live: {...}, qr_visible, logo1, logo2}
  POST /_mock/station {theme, listening, collection, chat,
                       scenario: "fix"|"suggestion"|"repeat"|"onair"|"empty"|"reset",
                       playlist: "ok"|"unreachable"|"signed_out"|"create_fails"|"create_partial",
                       playlist_delay}
  POST /_mock/key {key, close}  a new control key; with close, the open control pages are shut
                                out with 1008, as the program does when its key changes
  GET  /_mock/playlist/<id>     the page a made playlist links to
  GET  /_mock/cover/<n>.svg     sample cover art

Usage: mock_station.py [--port 8787] [--key devkey] [--host 127.0.0.1] [--web-dir DIR]
       mock_station.py --routes     the route lists below, as JSON
"""

import argparse
import base64
import copy
import hashlib
import http.server
import json
import os
import random
import socket
import struct
import threading
import time
import urllib.parse
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
WS_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11'
LONG_401 = 'Unauthorized. Open the link or scan the code shown in Groovra.'

# The program's route table as (methods, path, prefix, access), access named as the table
# names it. The station tests compare these two lists with the program's table;
# check_mock_routes.py checks that this stand-in answers ROUTES and refuses NOT_SERVED.
ROUTES = [
    (['GET'], '/overlay', False, 'loopbackOrKey'),
    (['GET'], '/api/config', False, 'loopbackOrKey'),
    (['GET'], '/logo-image', False, 'loopbackOrKey'),
    (['GET'], '/qr.png', False, 'loopbackOrKey'),
    (['GET'], '/preview-bg', False, 'loopbackOrKey'),
    (['GET'], '/fonts/', True, 'loopbackOrKey'),
    (['GET', 'POST'], '/api/do/', True, 'key'),
    (['GET'], '/', False, 'key'),
    (['POST'], '/api/collection/search', False, 'key'),
    (['GET'], '/api/chapters', False, 'key'),
    (['GET'], '/api/state', False, 'key'),
    (['POST'], '/api/action', False, 'key'),
    (['POST'], '/api/search', False, 'key'),
    (['POST'], '/api/manual', False, 'key'),
    (['GET'], '/api/sets', False, 'key'),
    (['POST'], '/api/playlist/report', False, 'key'),
    (['POST'], '/api/playlist/create', False, 'key'),
]
# Rows of the program's table that no page driven through this stand-in uses: answered 404.
NOT_SERVED = [
    (['GET'], '/auth/kick', False, 'open'),
    (['GET'], '/auth/tidal', False, 'open'),
    (['GET'], '/auth/spotify', False, 'open'),
    (['GET'], '/auth/youtube', False, 'open'),
    (['GET'], '/api/sets/qr', False, 'key'),
    (['POST'], '/api/sets/publish', False, 'key'),
    (['POST'], '/api/sets/unpublish', False, 'key'),
    (['POST'], '/api/serato/import', False, 'key'),
    (['POST'], '/api/collection/tracks', False, 'key'),
]

DEFAULT_LOOK = {
    'line1': 'YOUR SHOW', 'line2': 'WITH YOUR NAME', 'logoOn': True, 'font': 'Helvetica Neue',
    'logoWeight1': 600, 'logoWeight2': 300, 'trackWeight1': 400, 'trackWeight2': 200,
    'size': 0.66, 'tracking': 0.2, 'color': '#FFFFFF', 'opacity': 0.88, 'overall': 1.0,
    'shadow': True, 'shadowStrength': 0.55, 'logoCorner': 'br', 'trackCorner': 'tl',
    'insetX': 3.2, 'insetY': 2.6, 'trackInsetX': -1, 'trackInsetY': -1, 'logoInsetX': -1,
    'logoInsetY': -1, 'canvas': '1080p', 'canvasWidth': 1920, 'canvasHeight': 1080,
    'framePreset': 'full', 'frameTop': 0, 'frameBottom': 0, 'coverOn': True, 'coverSize': 4.4,
    'displaySeconds': 30.0, 'logoLayout': 'text', 'logoFile': '', 'logoHeight': 2.5,
    'logoOpacity': 1.0, 'logoGap': 0.6, 'logoStamp': 0,
}
CANVASES = {'720p': (1280, 720), '1080p': (1920, 1080), '1440p': (2560, 1440), '4k': (3840, 2160)}
ASPECTS = {'ana1.33': 16 / 9 * 1.33, 'ana1.5': 8 / 3, 'ana2': 32 / 9, '2.39': 2.39, '2.76': 2.76}

SET_TRACKS = [
    ('Marlo Kessin', 'Low Tide Signals', 'Harbour Lights', '2019', 'HL-014'),
    ('The Quiet Orbit', 'Paper Satellites', 'Orbital Works', '2021', 'ORB 7'),
    ('Ines Calder', 'Night Bus to Nowhere (Dub)', 'Late Tram', '2018', 'LT-22'),
    ('Okonkwo & Vell', 'Copper Sun', 'Fieldnotes', '2022', 'FN004'),
    ('Dana Virel', 'Glass Staircase', 'Morrow', '2017', 'MRW 31'),
    ('Halden Sound System', 'Rooftop Weather', 'Halden', '2020', 'HSS-3'),
    ('Mireille Osei', 'Velvet Static (Extended Mix)', 'Soft Focus', '2023', 'SF 118'),
    ('Kasimir Brandt', 'Deep Water Cartography', 'Tidewater', '2016', 'TW-9'),
    ('Lumen Ashby', 'Second Hand Daylight', 'Harbour Lights', '2024', 'HL-031'),
    ('Paloma Reyes', 'Afterglow Protocol', 'Cascade Avenue', '2019', 'CA 2'),
]

ALTERNATIVES = [
    ('Paloma Reyes', 'Afterglow Protocol (Radio Edit)', 'Cascade Avenue', '2019', 'CA 2R'),
    ('Paloma Reyes & Teo', 'Afterglow', 'Cascade Avenue', '2018', 'CA 1'),
    ('Reyes Unit', 'Afterglow Protocol', 'White Label', '2020', 'WL-07'),
]


def fmt_ts(seconds):
    s = max(0, int(seconds))
    if s < 3600:
        return '%02d:%02d' % (s // 60, s % 60)
    return '%d:%02d:%02d' % (s // 3600, (s % 3600) // 60, s % 60)


GENERIC_FONTS = {'sans serif': 'sans-serif', 'serif': 'serif', 'monospace': 'monospace'}


def overlay_font(name):
    """The family as the program's configuration names it: without the foundry of "Family [foundry]",
    and the desktop's default faces as the browser's generic families."""
    name = name.strip()
    if name.endswith(']'):
        at = name.rfind(' [')
        if at > 0 and '[' not in name[at + 2:]:
            name = name[:at].strip()
    return GENERIC_FONTS.get(name.lower(), name)


def look_object(look):
    """The look object the program sends: snake_case members, resolved sizes and margins."""
    w, h = CANVASES.get(look['canvas'], (max(look['canvasWidth'], 16), max(look['canvasHeight'], 16)))
    if look['framePreset'] == 'custom':
        top, bottom = look['frameTop'], look['frameBottom']
    elif look['framePreset'] in ASPECTS:
        b = max(0.0, 1 - (w / h) / ASPECTS[look['framePreset']])
        top = bottom = b * 50
    else:
        top = bottom = 0.0
    own = lambda v, shared: v if v >= 0 else shared
    return {
        'track_inset_x': own(look['trackInsetX'], look['insetX']),
        'track_inset_y': own(look['trackInsetY'], look['insetY']),
        'logo_inset_x': own(look['logoInsetX'], look['insetX']),
        'logo_inset_y': own(look['logoInsetY'], look['insetY']),
        'line1': look['line1'], 'line2': look['line2'], 'logo_on': look['logoOn'], 'font': overlay_font(look['font']),
        'logo_weight_1': look['logoWeight1'], 'logo_weight_2': look['logoWeight2'],
        'track_weight_1': look['trackWeight1'], 'track_weight_2': look['trackWeight2'],
        'size': look['size'], 'tracking': look['tracking'], 'color': look['color'], 'opacity': look['opacity'],
        'overall_opacity': min(1.0, max(0.0, look['overall'])), 'shadow': look['shadow'],
        'shadow_strength': min(1.0, max(0.1, look['shadowStrength'])),
        'logo_corner': look['logoCorner'], 'track_corner': look['trackCorner'],
        'inset_x': look['insetX'], 'inset_y': look['insetY'],
        'frame_top_percent': top, 'frame_bottom_percent': bottom,
        'cover_on': look['coverOn'], 'cover_size': look['coverSize'], 'display_seconds': look['displaySeconds'],
        'canvas_width': w, 'canvas_height': h,
        'logo_layout': look['logoLayout'] if look['logoFile'] else 'text',
        'logo_height': look['logoHeight'], 'logo_opacity': look['logoOpacity'], 'logo_gap': look['logoGap'],
        'logo_stamp': look['logoStamp'],
    }


def png_gray(pixels, width, height):
    raw = b''.join(b'\x00' + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))
    chunk = lambda tag, data: struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def qr_like_png(text, scale=10):
    """A QR-looking picture for the harness (the program makes a real one)."""
    n, quiet = 29, 4
    rnd = random.Random(hashlib.sha1(text.encode()).digest())
    m = [[rnd.random() < 0.5 for _ in range(n)] for _ in range(n)]
    for ox, oy in ((0, 0), (n - 7, 0), (0, n - 7)):
        for y in range(-1, 8):
            for x in range(-1, 8):
                if 0 <= ox + x < n and 0 <= oy + y < n:
                    ring = max(abs(x - 3), abs(y - 3))
                    m[oy + y][ox + x] = ring != 2 and ring <= 3
    size = (n + 2 * quiet) * scale
    px = [255] * (size * size)
    for y in range(n):
        for x in range(n):
            if m[y][x]:
                for dy in range(scale):
                    row = ((y + quiet) * scale + dy) * size + (x + quiet) * scale
                    px[row:row + scale] = [0] * scale
    return png_gray(px, size, size)


def cover_svg(n):
    rnd = random.Random(n * 7919)
    h1, h2 = rnd.randrange(360), rnd.randrange(360)
    shapes = ''.join(
        '<circle cx="%d" cy="%d" r="%d" fill="hsl(%d,70%%,%d%%)" fill-opacity=".55"/>'
        % (rnd.randrange(100), rnd.randrange(100), rnd.randrange(8, 34), rnd.randrange(360), rnd.randrange(40, 75))
        for _ in range(4))
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">'
            '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">'
            '<stop offset="0" stop-color="hsl(%d,65%%,52%%)"/><stop offset="1" stop-color="hsl(%d,55%%,18%%)"/>'
            '</linearGradient></defs><rect width="100" height="100" fill="url(#g)"/>%s'
            '<rect x="8" y="84" width="40" height="3" fill="#fff" fill-opacity=".8"/></svg>' % (h1, h2, shapes)).encode()


class Station:
    """Canned program state, shaped like the real state message and overlay configuration."""

    def __init__(self, key, web_dir, base):
        self.lock = threading.RLock()
        self.key = key
        self.web_dir = web_dir
        self.base = base
        self.theme = 'system'
        self.look = dict(DEFAULT_LOOK)
        self.b2b = {'enabled': False, 'dj1': '', 'dj2': '', 'logo2File': '', 'showPlayedBy': True}
        self.live = {'enabled': False, 'handle': '', 'relayURL': '', 'qrOn': False, 'qrSize': 6.0, 'qrGap': 0.6}
        self.qr_visible = True
        self.collection_on = False
        self.chat_on = False
        self.listening = True
        self.active_dj = 1
        self.calls = []
        self.clients = []
        self.saved = []  # earlier sets for GET /api/sets: {id, when, count}, oldest first
        self.playlist_mode = 'ok'   # how the streaming service behaves, see playlist_report()
        self.playlist_delay = 0.0   # seconds each playlist request takes
        self.playlists = {}         # id -> the ids it was made from
        self.load_set()

    # ---- set ------------------------------------------------------------------------------
    def track(self, artist, title, label='', year='', catno='', offset=0.0, source='shazam', art=''):
        return {'artist': artist, 'title': title, 'label': label, 'year': year, 'catno': catno,
                'art': art, 'source': source, 'dj': '', 'flagged': False, 'original_artist': '',
                'original_title': '', 'offset': offset, 'clock': '', 'key': (artist + '|' + title).lower()}

    def load_set(self, count=len(SET_TRACKS), start_ago=3900):
        now = time.time()
        self.set_active = True
        self.reviewed = False
        self.set_start = now - start_ago
        self.tracks = []
        for i, (a, t, lab, yr, cat) in enumerate(SET_TRACKS[:count]):
            off = 20 + i * 380.5
            tr = self.track(a, t, lab, yr, cat, off, 'shazam' if i % 4 else 'manual',
                            '%s/_mock/cover/%d.svg' % (self.base, i + 1) if i % 3 != 2 else '')
            tr['clock'] = time.strftime('%H:%M:%S', time.localtime(self.set_start + off))
            self.tracks.append(tr)
        self.current = copy.deepcopy(self.tracks[-1]) if self.tracks else None
        self.on_screen_until = None
        self.pending_fix = None
        self.candidates = []
        self.suggestion = None
        self.repeat = ''
        self.last_manual = None

    # ---- JSON --------------------------------------------------------------------------------
    def track_json(self, t, i):
        orig = ''
        if t['original_artist'] or t['original_title']:
            orig = t['original_artist'] + ' / ' + t['original_title']
        return {'i': i, 'time': fmt_ts(t['offset']), 'offset': t['offset'], 'artist': t['artist'],
                'title': t['title'], 'source': t['source'], 'label': t['label'], 'year': t['year'],
                'catno': t['catno'], 'art': t['art'], 'dj': t['dj'], 'flagged': t['flagged'], 'original': orig}

    def pick_json(self, t, note):
        return {k: t.get(k, '') for k in ('artist', 'title', 'art', 'label', 'year', 'catno', 'key')} | {'note': note}

    def playing_dj(self):
        if not self.b2b['enabled'] or not self.b2b['dj2']:
            return ''
        return self.b2b['dj2'] if self.active_dj == 2 else (self.b2b['dj1'] or 'DJ 1')

    def live_ready(self):
        return (self.live['enabled'] and len(self.live['handle']) > 2
                and self.live['relayURL'].strip('/ ').startswith('https://'))

    def config(self):
        c = look_object(self.look)
        b = self.b2b
        c['b2b'] = b['enabled'] and bool(b['dj2'])
        c['dj1'] = b['dj1']
        c['dj2'] = b['dj2']
        c['dj2_logo'] = b['enabled'] and bool(b['logo2File'])
        c['played_by'] = b['showPlayedBy'] if b['enabled'] else False
        show_qr = self.live_ready() and self.live['qrOn'] and self.qr_visible
        c['qr'] = self.live['relayURL'].strip('/ ') + '/live/' + self.live['handle'] if show_qr else ''
        c['qr_size'] = min(40.0, max(2.0, float(self.live['qrSize'])))
        c['qr_gap'] = min(20.0, max(0.0, float(self.live['qrGap'])))
        return c

    def state(self):
        now = time.time()
        on_screen = max(0.0, self.on_screen_until - now) if self.on_screen_until else 0
        lamp = 'groovra' if on_screen > 0 else ('off' if not self.listening else 'stand_by')
        n = len(self.tracks)
        current = None
        if self.current and n:
            row = self.tracks[-1] if self.tracks[-1]['key'] == self.current['key'] else self.current
            current = self.track_json(row, n - 1) | {'clock': self.current['clock']}
        fix = None
        if self.pending_fix is not None and 0 <= self.pending_fix < n:
            r = self.tracks[self.pending_fix]
            fix = {'i': self.pending_fix,
                   'wrong': (r['original_artist'] or r['artist']) + ' / ' + (r['original_title'] or r['title']),
                   'candidates': [self.pick_json(c, c['source']) for c in self.candidates]}
        b2b = None
        if self.b2b['enabled'] and self.b2b['dj2']:
            b2b = {'dj1': self.b2b['dj1'] or 'DJ 1', 'dj2': self.b2b['dj2'], 'active': self.active_dj}
        st = {
            'type': 'state', 'app': 'Groovra', 'show': self.look['line1'], 'listening': self.listening,
            'status': 'listening' if self.listening else 'paused', 'online': True, 'lamp': lamp,
            'theme': self.theme,
            'level': round(-18 + 6 * random.random(), 1) if self.listening else None,
            'device': 'USB Audio Interface, input 1 and 2',
            'input': 'USB Audio Interface, inputs 1 and 2, 48 kHz',
            'source_mode': 'shazam', 'set_active': self.set_active,
            'elapsed': (now - self.set_start) if self.set_active and self.set_start else 0,
            'set_started': time.strftime('%-I:%M %p', time.localtime(self.set_start)) if self.set_start else '',
            'set_dir': '/home/dj/Music/Groovra/Sets/' + self.set_id() if self.set_start else None,
            'reviewed': self.reviewed, 'discogs': True, 'on_screen': on_screen,
            'tracks': [self.track_json(t, i) for i, t in enumerate(self.tracks)],
            'current': current, 'fix': fix,
            'suggestion': self.pick_json(self.suggestion, 'earlier correction') if self.suggestion else None,
            'repeat': self.repeat, 'b2b': b2b,
            'exports': ['youtube', 'csv', 'mixcloud', '1001', 'm3u', 'serato'],
            'playlist_kinds': ['spotify', 'apple', 'tidal'], 'last_manual': self.last_manual is not None,
        }
        if self.chat_on:
            st['chat'] = {'twitch': {'connected': True}, 'kick': {'connected': False}, 'queued': 0, 'support': True}
        if self.collection_on:
            st['collection'] = {'count': 1873, 'syncing': False, 'status': 'Collection copied.'}
        if self.live_ready():
            st['live'] = {'url': self.config()['qr'] or self.live['relayURL'], 'status': 'Live page up to date',
                          'qr': self.live['qrOn'], 'qr_visible': self.qr_visible}
        return st

    # ---- streaming playlists ------------------------------------------------------------------
    def playlist_name(self):
        return (self.look['line1'] or 'Groovra') + ', ' + time.strftime('%Y-%m-%d', time.localtime(self.set_start or time.time()))

    def playlist_report(self, kind):
        """The answer of /api/playlist/report, in the program's shapes: every third track matched
        with other candidates, every third possible (one without a same-artist pick), the rest missing."""
        labels = {'spotify': 'Spotify', 'apple': 'Apple Music', 'tidal': 'TIDAL', 'ytplaylist': 'YouTube'}
        if kind not in labels:
            return {'ok': False, 'error': 'Unknown service.'}
        label = labels[kind]
        tracks = [t for t in self.tracks if not t['flagged']]
        if not tracks:
            return {'ok': False, 'error': 'No tracks to export.'}
        if kind == 'apple':
            # Apple Music is never ready here: the import file instead, marked as the fallback.
            return {'ok': True, 'done': 'playlist_import.csv is in the set folder.',
                    'files': ['/home/dj/Music/Groovra/Sets/2024-05-03_2130/playlist_import.csv'], 'copy': '',
                    'steps': ['Open https://example.invalid/transfer and choose Upload file as the source.',
                              'Pick playlist_import.csv.', 'Choose Apple Music as the destination and sign in.',
                              "Rare records are often not on Apple Music. Tracks it can't find are listed at the end."],
                    'missing': [], 'link': '', 'fallback': True}
        if self.playlist_mode == 'signed_out':
            return {'ok': False, 'error': 'Connect %s in Settings, on the Sets tab, then press the button again.' % label,
                    'connect': kind}
        if self.playlist_mode == 'unreachable':
            return {'ok': False, 'error': "Couldn't reach %s. Check the internet connection and try again." % label}
        rows = []
        for i, t in enumerate(tracks):
            row = {'i': i, 'artist': t['artist'], 'title': t['title'], 'status': 'missing', 'pick': '', 'candidates': []}
            if i % 3 == 0:
                row['candidates'] = [{'id': '%s-%d-a' % (kind, i), 'artist': t['artist'], 'title': t['title']},
                                     {'id': '%s-%d-b' % (kind, i), 'artist': t['artist'], 'title': t['title'] + ' (Live)'}]
                row['status'], row['pick'] = 'matched', row['candidates'][0]['id']
            elif i % 3 == 1:
                row['candidates'] = [{'id': '%s-%d-x' % (kind, i), 'artist': 'Someone Else', 'title': t['title']},
                                     {'id': '%s-%d-y' % (kind, i), 'artist': t['artist'], 'title': t['title'] + ' (Radio Edit)'},
                                     {'id': '%s-%d-z' % (kind, i), 'artist': t['artist'], 'title': 'Another Song'}]
                row['status'] = 'possible'
                if i % 2:
                    row['pick'] = row['candidates'][1]['id']
            rows.append(row)
        count = lambda status: sum(1 for r in rows if r['status'] == status)  # noqa: E731
        return {'ok': True, 'service': label, 'kind': kind, 'name': self.playlist_name(), 'rows': rows,
                'matched': count('matched'), 'possible': count('possible'), 'missing': count('missing')}

    def playlist_create(self, kind, ids):
        """The answer of /api/playlist/create: the program's ExportResult."""
        result = {'ok': True, 'done': '', 'files': [], 'copy': '', 'steps': [], 'missing': [], 'link': ''}
        labels = {'spotify': 'Spotify', 'apple': 'Apple Music', 'tidal': 'TIDAL', 'ytplaylist': 'YouTube'}
        ids = [i for i in ids if i != '']
        if kind not in labels:
            return dict(result, ok=False, done='Unknown service.')
        if not ids:
            return dict(result, ok=False, done='No tracks were picked.')
        if self.playlist_mode == 'create_fails':
            return dict(result, ok=False, done="%s didn't take the playlist: no connection." % labels[kind])
        pid = 'pl-%d' % (len(self.playlists) + 1)
        self.playlists[pid] = list(ids)
        if self.playlist_mode == 'create_partial':
            # Made, but the service confirmed none of the tracks: a failure that carries the link.
            done = ('"%s" is in your %s library, but %s confirmed only 0 of %d tracks: no connection. Open the playlist'
                    ' to see what is in it; making it again would make a second one.'
                    % (self.playlist_name(), labels[kind], labels[kind], len(ids)))
            return dict(result, ok=False, done=done, link='%s/_mock/playlist/%s' % (self.base, pid))
        return dict(result, done='Done. "%s" is in your %s library with %d tracks.' % (self.playlist_name(), labels[kind], len(ids)),
                    link='%s/_mock/playlist/%s' % (self.base, pid))

    # ---- messages ---------------------------------------------------------------------------
    def broadcast(self, obj, role=None):
        data = ws_frame(1, json.dumps(obj, separators=(',', ':')).encode())
        with self.lock:
            clients = list(self.clients)
        for c in clients:
            if role is None or c.role == role:
                c.send_raw(data)

    def push_state(self):
        self.broadcast(self.state(), 'control')

    def close_clients(self, role):
        # 1008, policy violation: the access the page was given is gone.
        bye = ws_frame(8, struct.pack('>H', 1008))
        with self.lock:
            clients = [c for c in self.clients if c.role == role]
        for c in clients:
            c.send_raw(bye)
            c.open = False
            try:
                c.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def push_config(self):
        self.broadcast({'type': 'config', 'config': self.config()})
        self.push_state()

    # ---- station operations ----------------------------------------------------------------------
    def show(self, t):
        secs = float(self.look['displaySeconds'])
        self.broadcast({'type': 'show', 'artist': t['artist'], 'title': t['title'], 'art': t['art'],
                        'dj': t['dj'], 'seconds': secs})
        self.on_screen_until = time.time() + secs
        self.push_state()

    def hide(self):
        self.broadcast({'type': 'hide'})
        self.on_screen_until = None
        self.push_state()

    def set_id(self):
        return time.strftime('%Y-%m-%d_%H%M%S', time.localtime(self.set_start)) if self.set_start else None

    def saved_sets(self):
        """GET /api/sets: the running or last set and the earlier ones, newest first."""
        sets = [{'id': s['id'], 'when': s['when'], 'count': s['count'], 'open': False} for s in self.saved]
        if self.set_start:
            sets.append({'id': self.set_id(), 'when': time.strftime('%-d %b %Y, %H:%M', time.localtime(self.set_start)),
                         'count': len(self.tracks), 'open': self.set_active})
        ready = len(self.live['handle']) > 2 and self.live['relayURL'].strip('/ ').startswith('https://')
        return {'ok': True, 'ready': ready, 'show': self.look['line1'], 'sets': sets[::-1]}

    def start_set(self):
        if self.set_start:
            self.saved.append({'id': self.set_id(), 'count': len(self.tracks),
                               'when': time.strftime('%-d %b %Y, %H:%M', time.localtime(self.set_start))})
        self.set_active = True
        self.reviewed = False
        self.set_start = time.time()
        self.tracks = []
        self.current = None
        self.pending_fix = None
        self.candidates = []
        self.suggestion = None
        self.repeat = ''
        self.push_state()

    def end_set(self):
        if not self.set_active:
            return
        self.set_active = False
        self.push_state()

    def accept(self, t):
        if not self.set_active:
            self.start_set()
        t['dj'] = t['dj'] or self.playing_dj()
        t['offset'] = max(0.0, time.time() - self.set_start)
        t['clock'] = time.strftime('%H:%M:%S')
        self.tracks.append(t)
        self.current = copy.deepcopy(t)
        self.show(t)

    def incorrect(self, i):
        if i is None:
            if not self.current or not self.tracks:
                return
            i = len(self.tracks) - 1
        if not 0 <= i < len(self.tracks):
            return
        self.tracks[i]['flagged'] = True
        self.pending_fix = i
        self.candidates = [self.track(*a, source='alternative', art='%s/_mock/cover/%d.svg' % (self.base, 20 + k))
                           for k, a in enumerate(ALTERNATIVES)]
        if i == len(self.tracks) - 1:
            self.hide()
        self.push_state()

    def correct(self, i, t, display):
        row = self.tracks[i]
        t['original_artist'] = row['original_artist'] or row['artist']
        t['original_title'] = row['original_title'] or row['title']
        t['offset'], t['clock'], t['dj'] = row['offset'], row['clock'], row['dj']
        t['source'] = 'corrected'
        self.tracks[i] = t
        self.pending_fix = None
        self.candidates = []
        if i == len(self.tracks) - 1:
            self.current = copy.deepcopy(t)
            if display:
                self.show(t)
        self.push_state()

    def remove(self, i):
        if self.pending_fix is not None:
            if self.pending_fix == i:
                self.pending_fix, self.candidates = None, []
            elif self.pending_fix > i:
                self.pending_fix -= 1
        newest = len(self.tracks) == i + 1 and self.current is not None
        if 0 <= i < len(self.tracks):
            del self.tracks[i]
        if newest:
            self.current = None
            self.hide()
        self.push_state()

    def edit(self, i, artist, title):
        if not 0 <= i < len(self.tracks) or not artist or not title:
            return
        refresh = self.current and i == len(self.tracks) - 1 and self.tracks[i]['key'] == self.current['key']
        self.tracks[i]['artist'], self.tracks[i]['title'] = artist, title
        if refresh:
            self.current = copy.deepcopy(self.tracks[i])
        self.push_state()

    def switch_dj(self, dj):
        if not self.b2b['enabled']:
            return
        if dj is None:
            self.active_dj = 1 if self.active_dj == 2 else 2
        else:
            self.active_dj = 2 if dj == 2 else 1
        self.push_state()

    def perform(self, cid):
        if cid == 'display_last':
            if self.last_manual:
                self.show(self.last_manual)
        elif cid in ('redisplay', 'show_again'):
            if self.current and not self.current['flagged']:
                self.show(self.current)
        elif cid in ('clear', 'hide'):
            self.hide()
        elif cid == 'pause':
            self.listening = not self.listening
            self.push_state()
        elif cid in ('start_set', 'set_start'):
            self.start_set()
        elif cid in ('end_set', 'set_end'):
            self.end_set()
        elif cid == 'set_toggle':
            self.end_set() if self.set_active else self.start_set()
        elif cid == 'incorrect':
            self.incorrect(None)
        elif cid == 'switch_dj':
            self.switch_dj(None)
        elif cid == 'support':
            pass
        elif cid in ('qr_show', 'qr_hide'):
            self.qr_visible = cid == 'qr_show'
            self.push_config()
        else:
            return False
        return True

    def action(self, body):
        """POST /api/action: (status, answer)."""
        a = body.get('action') if isinstance(body.get('action'), str) else ''
        integer = lambda k: body[k] if isinstance(body.get(k), int) and not isinstance(body.get(k), bool) else None
        flag = lambda k, d: body[k] if isinstance(body.get(k), bool) else d
        text = lambda k: body[k].strip() if isinstance(body.get(k), str) else ''
        ok = (200, {'ok': True})
        if a in ('show_again', 'redisplay'):
            self.perform('redisplay')
        elif a in ('hide', 'clear'):
            self.hide()
        elif a == 'pause':
            self.perform('pause')
        elif a == 'incorrect':
            self.incorrect(integer('i'))
        elif a == 'switch_dj':
            self.switch_dj(integer('dj'))
        elif a == 'never_warn':
            self.repeat = ''
            self.push_state()
        elif a == 'export':
            kind = text('kind')
            return 200, {'ok': True, 'done': 'YouTube chapters copied.' if kind == 'youtube' else kind + ' written.',
                         'files': [], 'copy': '00:00 Intro\n06:20 Paper Satellites' if kind == 'youtube' else '',
                         'steps': [], 'missing': [], 'link': ''}
        elif a == 'skip_fix':
            self.pending_fix, self.candidates = None, []
            self.push_state()
        elif a == 'unflag':
            i = integer('i')
            i = -1 if i is None else i
            if 0 <= i < len(self.tracks):
                self.tracks[i]['flagged'] = False
            self.push_state()
        elif a == 'apply_suggestion':
            if self.suggestion and self.tracks:
                self.correct(len(self.tracks) - 1, dict(self.suggestion), True)
            self.suggestion = None
            self.push_state()
        elif a == 'dismiss_suggestion':
            self.suggestion = None
            self.push_state()
        elif a == 'pick':
            n = integer('n')
            if self.pending_fix is not None and n is not None and 0 <= n < len(self.candidates):
                self.correct(self.pending_fix, copy.deepcopy(self.candidates[n]), flag('display', True))
        elif a == 'start_set':
            self.start_set()
        elif a == 'end_set':
            self.end_set()
        elif a == 'delete':
            i = integer('i')
            self.remove(-1 if i is None else i)
        elif a == 'edit':
            i = integer('i')
            self.edit(-1 if i is None else i, text('artist'), text('title'))
        elif a == 'test':
            self.broadcast({'type': 'show', 'artist': 'Groovra', 'title': 'Test Pressing',
                            'art': '', 'seconds': float(self.look['displaySeconds'])})
        elif not self.perform(a):
            return 400, {'ok': False, 'error': 'Unknown action'}
        return ok

    def search(self, artist, title):
        rnd = random.Random(artist + title)
        out = []
        for k in range(6):
            cover = '%s/_mock/cover/%d.svg' % (self.base, 40 + rnd.randrange(200))
            out.append({'id': 1000000 + rnd.randrange(9000000), 'artist': artist,
                        'title': title if k % 2 == 0 else title + ' EP',
                        'label': ['Harbour Lights', 'Orbital Works', 'Late Tram', 'Fieldnotes'][k % 4],
                        'year': str(2012 + rnd.randrange(12)), 'country': ['UK', 'Germany', 'US', 'France'][k % 4],
                        'catno': 'GRV-%03d' % rnd.randrange(999), 'format': ['Vinyl, 12"', 'Vinyl, LP', 'File, FLAC'][k % 3],
                        'thumb': cover, 'cover': cover if k % 3 else '', 'url': 'https://example.org/release/%d' % k})
        return out

    def manual(self, artist, title, release, fix, display):
        t = self.track(artist, title, source='manual')
        if isinstance(release, dict):
            t['source'] = 'discogs'
            t['art'] = str(release.get('cover') or release.get('thumb') or '')
            for k in ('label', 'year', 'catno'):
                t[k] = str(release.get(k) or '')
            t['key'] = 'discogs:%s|%s|%s' % (release.get('id', 0), artist.lower(), title)
        if fix is not None and 0 <= fix < len(self.tracks):
            self.correct(fix, t, display)
        else:
            self.last_manual = copy.deepcopy(t)
            self.accept(t)


def ws_frame(opcode, payload):
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n <= 125:
        head += bytes([n])
    elif n <= 65535:
        head += bytes([126]) + struct.pack('>H', n)
    else:
        head += bytes([127]) + struct.pack('>Q', n)
    return head + payload


class WSClient:
    def __init__(self, sock, role):
        self.sock = sock
        self.role = role
        self.wlock = threading.Lock()
        self.open = True

    def send_raw(self, data):
        if not self.open:
            return
        try:
            with self.wlock:
                self.sock.sendall(data)
        except OSError:
            self.open = False


def make_handler(station):
    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = 'GroovraMock/1'
        protocol_version = 'HTTP/1.1'

        def log_message(self, fmt, *args):
            if os.environ.get('MOCK_VERBOSE'):
                super().log_message(fmt, *args)

        # ---- plumbing ----
        def reply(self, status, body, ctype='text/plain; charset=utf-8', unhandled=False):
            if isinstance(body, (dict, list)):
                body, ctype = json.dumps(body).encode(), 'application/json'
            elif isinstance(body, str):
                body = body.encode()
            self.send_response(status)
            self.send_header('Content-Type', ctype)
            if unhandled:
                # No route of this stand-in took the request (check_mock_routes.py looks).
                self.send_header('X-Mock-Unhandled', '1')
            self.send_header('Content-Length', str(len(body)))
            self.send_header('Connection', 'close')
            self.end_headers()
            if self.command != 'HEAD':
                self.wfile.write(body)
            self.close_connection = True

        def loopback(self):
            return self.client_address[0].startswith('127.') or self.client_address[0] in ('::1', '::ffff:127.0.0.1')

        def has_key(self, query):
            if 'k' in query:
                given = query['k'][0]
            else:
                given = self.headers.get('x-groovra-key', '')
            return bool(station.key) and given == station.key

        def body(self):
            n = int(self.headers.get('Content-Length') or 0)
            raw = self.rfile.read(n) if n else b''
            try:
                v = json.loads(raw or b'{}')
                return v if isinstance(v, dict) else {}
            except ValueError:
                return {}

        def file(self, path, ctype):
            try:
                with open(path, 'rb') as f:
                    return self.reply(200, f.read(), ctype)
            except OSError:
                return self.reply(404, 'Not found')

        # ---- verbs ----
        def do_GET(self):
            self.route('GET')

        def do_POST(self):
            self.route('POST')

        def do_PUT(self):
            self.route('PUT')

        def route(self, method):
            url = urllib.parse.urlsplit(self.path)
            path = url.path
            query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            if self.headers.get('Upgrade', '').lower() == 'websocket' and self.headers.get('Sec-WebSocket-Key'):
                return self.upgrade(query)
            if path.startswith('/_mock/'):
                return self.mock_route(method, path) if self.loopback() else self.reply(404, 'Not found')
            loop, key = self.loopback(), self.has_key(query)
            web = station.web_dir
            if method == 'GET':
                if path == '/overlay':
                    return self.file(os.path.join(web, 'overlay.html'), 'text/html; charset=utf-8') if loop or key else self.reply(401, 'Unauthorized')
                if path == '/api/config':
                    return self.reply(200, station.config()) if loop or key else self.reply(401, 'Unauthorized')
                if path == '/logo-image':
                    if not (loop or key):
                        return self.reply(401, 'Not found')
                    dj2 = query.get('dj', [''])[0] == '2'
                    name = station.b2b['logo2File'] if dj2 else station.look['logoFile']
                    if not name or '/' in name or name in ('.', '..'):
                        return self.reply(404, 'Not found')
                    ext = name.rsplit('.', 1)[-1]
                    ctype = {'svg': 'image/svg+xml', 'png': 'image/png'}.get(ext, 'image/jpeg')
                    return self.file(os.path.join(HERE, 'fixtures', name), ctype)
                if path == '/qr.png':
                    if not (loop or key):
                        return self.reply(401, 'Not found')
                    page = station.config()['qr'] or (station.live['relayURL'].strip('/ ') + '/live/' + station.live['handle'])
                    return self.reply(200, qr_like_png(page), 'image/png')
                if path == '/preview-bg':
                    return self.file(os.path.join(HERE, 'fixtures', 'preview-bg.jpg'), 'image/*') if loop or key else self.reply(401, 'Unauthorized')
                if path.startswith('/fonts/'):
                    if not (loop or key):
                        return self.reply(401, 'Unauthorized')
                    name = os.path.basename(path)
                    return self.file(os.path.join(web, 'fonts', name), 'font/woff2' if name.endswith('.woff2') else 'font/ttf')
            if not key:
                return self.reply(401, LONG_401)
            station.calls.append({'method': method, 'path': path, 'body': self.body() if method == 'POST' else None})
            body = station.calls[-1]['body'] or {}
            if path.startswith('/api/playlist/') and station.playlist_delay:
                time.sleep(station.playlist_delay)  # a service that takes its time, so a page shows itself busy
            with station.lock:
                return self.keyed_route(method, path, body)

        def keyed_route(self, method, path, body):
            text = lambda k: body[k].strip() if isinstance(body.get(k), str) else ''
            if path.startswith('/api/do/') and method in ('GET', 'POST'):
                cid = urllib.parse.unquote(path[len('/api/do/'):])
                return self.reply(200, {'ok': True}) if station.perform(cid) else self.reply(400, {'ok': False, 'error': 'Unknown action'})
            if method == 'GET' and path == '/':
                return self.control_page()
            if method == 'GET' and path == '/api/state':
                return self.reply(200, station.state())
            if method == 'GET' and path == '/api/sets':
                return self.reply(200, station.saved_sets())
            if method == 'GET' and path == '/api/chapters':
                return self.reply(200, '\n'.join('%s %s - %s' % (fmt_ts(t['offset']), t['artist'], t['title']) for t in station.tracks))
            if method == 'POST' and path == '/api/action':
                status, answer = station.action(body)
                return self.reply(status, answer)
            if method == 'POST' and path == '/api/search':
                artist, title = text('artist'), text('title')
                if not artist or not title:
                    return self.reply(400, {'ok': False, 'error': 'Need artist and title'})
                time.sleep(0.35)
                return self.reply(200, {'ok': True, 'configured': True, 'results': station.search(artist, title)})
            if method == 'POST' and path == '/api/collection/search':
                q = text('q')
                hits = station.search(q, 'collection')[:2] if station.collection_on and len(q) >= 2 else []
                for k, r in enumerate(hits):
                    r['title'], r['wanted'] = q, k == 1
                return self.reply(200, {'ok': True, 'results': hits})
            if method == 'POST' and path == '/api/manual':
                artist, title = text('artist'), text('title')
                if not artist or not title:
                    return self.reply(400, {'ok': False, 'error': 'Need artist and title'})
                release = body.get('release') if isinstance(body.get('release'), dict) else None
                fix = body['fix'] if isinstance(body.get('fix'), int) and not isinstance(body.get('fix'), bool) else None
                display = body['display'] if isinstance(body.get('display'), bool) else True
                station.manual(artist, title, release, fix, display)
                return self.reply(200, {'ok': True})
            if method == 'POST' and path in ('/api/playlist/report', '/api/playlist/create'):
                kind = body.get('kind') if isinstance(body.get('kind'), str) else ''
                if path.endswith('/report'):
                    return self.reply(200, station.playlist_report(kind))
                ids = body.get('ids') if isinstance(body.get('ids'), list) else []
                return self.reply(200, station.playlist_create(kind, [i for i in ids if isinstance(i, str)]))
            return self.reply(404, 'Not found', unhandled=True)

        def control_page(self):
            web = station.web_dir
            try:
                with open(os.path.join(web, 'control.html'), encoding='utf-8') as f:
                    page = f.read()
            except OSError:
                return self.reply(404, 'Not found')

            def read(name):
                try:
                    with open(os.path.join(web, name), encoding='utf-8') as f:
                        return f.read()
                except OSError:
                    return ''
            page = page.replace('/*TOKENS*/', read('tokens.css'))
            page = page.replace('<!--LOGO-->', read('brand/logo-primary.svg'))
            page = page.replace('data-theme="system"', 'data-theme="%s"' % station.theme)
            return self.reply(200, page, 'text/html; charset=utf-8')

        def mock_route(self, method, path):
            b = self.body() if method == 'POST' else {}
            with station.lock:
                if path == '/_mock/ping':
                    return self.reply(200, {'mock': True})
                if path == '/_mock/calls':
                    return self.reply(200, station.calls)
                if path.startswith('/_mock/playlist/'):
                    return self.reply(200, '<!doctype html><title>Playlist</title>', 'text/html; charset=utf-8')
                if path.startswith('/_mock/cover/'):
                    n = int(''.join(ch for ch in os.path.basename(path) if ch.isdigit()) or 0)
                    return self.reply(200, cover_svg(n), 'image/svg+xml')
                if path == '/_mock/show':
                    msg = {'type': 'show', 'artist': b.get('artist', ''), 'title': b.get('title', ''),
                           'art': b.get('art', ''), 'dj': b.get('dj', ''),
                           'seconds': b.get('seconds', float(station.look['displaySeconds']))}
                    station.broadcast(msg)
                    return self.reply(200, {'ok': True})
                if path == '/_mock/key':
                    station.key = str(b.get('key', station.key))
                    if b.get('close'):
                        station.close_clients('control')
                    return self.reply(200, {'ok': True})
                if path == '/_mock/hide':
                    station.broadcast({'type': 'hide'})
                    return self.reply(200, {'ok': True})
                if path == '/_mock/shout':
                    station.broadcast({'type': 'shout', 'name': b.get('name', 'Night Owl'),
                                       'detail': b.get('detail', '5th show \u00b7 3 in a row \u00b7 Crate Digger'),
                                       'seconds': b.get('seconds', 8)})
                    return self.reply(200, {'ok': True})
                if path == '/_mock/config':
                    if b.get('reset'):
                        station.look = dict(DEFAULT_LOOK, logoStamp=station.look['logoStamp'])
                        station.b2b = {'enabled': False, 'dj1': '', 'dj2': '', 'logo2File': '', 'showPlayedBy': True}
                        station.live = {'enabled': False, 'handle': '', 'relayURL': '', 'qrOn': False, 'qrSize': 6.0, 'qrGap': 0.6}
                    look, b2b = b.get('look') or {}, b.get('b2b') or {}
                    # A new logo file raises the stamp, as an import in the program does.
                    if look.get('logoFile', station.look['logoFile']) != station.look['logoFile'] or \
                            b2b.get('logo2File', station.b2b['logo2File']) != station.b2b['logo2File']:
                        station.look['logoStamp'] += 1
                    station.look.update(look)
                    station.b2b.update(b2b)
                    station.live.update(b.get('live') or {})
                    if 'qr_visible' in b:
                        station.qr_visible = bool(b['qr_visible'])
                    station.push_config()
                    return self.reply(200, station.config())
                if path == '/_mock/station':
                    if 'theme' in b:
                        station.theme = b['theme']
                    if 'listening' in b:
                        station.listening = bool(b['listening'])
                    if 'collection' in b:
                        station.collection_on = bool(b['collection'])
                    if 'chat' in b:
                        station.chat_on = bool(b['chat'])
                    sc = b.get('scenario')
                    if sc == 'empty':
                        station.load_set(0)
                        station.set_active = False
                        station.set_start = None
                    elif sc == 'reset':
                        station.load_set()
                        station.playlist_mode, station.playlist_delay = 'ok', 0.0
                    elif sc == 'fix':
                        station.incorrect(len(station.tracks) - 1)
                    elif sc == 'suggestion' and station.tracks:
                        t = station.tracks[-1]
                        station.suggestion = station.track(t['artist'], t['title'] + ' (Original Mix)', t['label'], t['year'], t['catno'], source='corrected')
                    elif sc == 'repeat':
                        station.repeat = 'Played 12 days ago, in the set of Friday 3 May.'
                    elif sc == 'onair' and station.current:
                        station.on_screen_until = time.time() + float(station.look['displaySeconds'])
                    if b.get('playlist') in ('ok', 'unreachable', 'signed_out', 'create_fails', 'create_partial'):
                        station.playlist_mode = b['playlist']
                    if isinstance(b.get('playlist_delay'), (int, float)):
                        station.playlist_delay = float(b['playlist_delay'])
                    station.push_state()
                    return self.reply(200, station.state())
            return self.reply(404, 'Not found')

        # ---- WebSocket ----
        def upgrade(self, query):
            if self.has_key(query):
                role = 'control'
            elif self.loopback():
                role = 'overlay'
            else:
                return self.reply(401, 'Unauthorized')
            accept = base64.b64encode(hashlib.sha1((self.headers['Sec-WebSocket-Key'].strip() + WS_GUID).encode()).digest()).decode()
            self.wfile.write(('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                              'Sec-WebSocket-Accept: %s\r\n\r\n' % accept).encode())
            self.wfile.flush()
            client = WSClient(self.connection, role)
            with station.lock:
                station.clients.append(client)
                if role == 'control':
                    client.send_raw(ws_frame(1, json.dumps(station.state()).encode()))
            try:
                self.read_frames(client)
            finally:
                client.open = False
                with station.lock:
                    if client in station.clients:
                        station.clients.remove(client)
                self.close_connection = True

        def read_frames(self, client):
            f = self.rfile
            while client.open:
                head = f.read(2)
                if len(head) < 2:
                    return
                op, n = head[0] & 0x0f, head[1] & 0x7f
                if n == 126:
                    n = struct.unpack('>H', f.read(2))[0]
                elif n == 127:
                    n = struct.unpack('>Q', f.read(8))[0]
                if n > 1 << 20:
                    return
                mask = f.read(4) if head[1] & 0x80 else b'\0\0\0\0'
                data = bytearray(f.read(n))
                for i in range(len(data)):
                    data[i] ^= mask[i % 4]
                if op == 8:
                    return
                if op == 9:
                    client.send_raw(ws_frame(10, bytes(data)))

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(port=8787, key='devkey', host='127.0.0.1', web_dir=None, prepare=None):
    """Runs the mock; returns (server, station). `prepare(station)` runs before the first
    request. Call server.shutdown() to stop it."""
    web_dir = web_dir or os.path.join(REPO, 'resources', 'web')
    server = Server((host, port), None)
    real_port = server.server_address[1]
    station = Station(key, web_dir, 'http://127.0.0.1:%d' % real_port)
    server.RequestHandlerClass = make_handler(station)
    if prepare:
        prepare(station)
    stop = threading.Event()

    def tick():
        # The program broadcasts the state to control pages twice a second.
        while not stop.wait(0.5):
            with station.lock:
                if station.on_screen_until and station.on_screen_until < time.time():
                    station.on_screen_until = None
                station.push_state()

    threading.Thread(target=tick, daemon=True).start()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    orig_shutdown = server.shutdown

    def shutdown():
        stop.set()
        with station.lock:
            for c in list(station.clients):
                c.open = False
                try:
                    c.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        orig_shutdown()
        server.server_close()
    server.shutdown = shutdown
    return server, station


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--port', type=int, default=8787)
    ap.add_argument('--key', default='devkey')
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--web-dir', default=None)
    ap.add_argument('--routes', action='store_true')
    a = ap.parse_args()
    if a.routes:
        print(json.dumps({'served': ROUTES, 'not_served': NOT_SERVED}))
        return
    server, _ = serve(a.port, a.key, a.host, a.web_dir)
    print('mock Groovra on http://%s:%d  overlay: /overlay  control: /?k=%s' % (a.host, server.server_address[1], a.key), flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        server.shutdown()


if __name__ == '__main__':
    main()
