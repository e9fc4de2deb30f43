#!/usr/bin/python3
"""Browser checks of the overlay and the control page in headless Chromium.

  check_pages.py                                         against the mock station
  check_pages.py --base http://127.0.0.1:8787 --key KEY  against a running Groovra

Against a running program only the checks that need no canned data run; they drive it through
its own API (the test message, manual entries with a loopback cover, pause, edit, delete), so
nothing leaves this machine. Prints one line per check and "N passed, N failed, N skipped".
"""

import argparse
import asyncio
import copy
import json
import os
import re
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from browser import Browser, PageError  # noqa: E402

# Names differ per run, so a program that already saw them does not refuse them as repeats.
RUN = time.strftime('%H%M%S')
HOSTILE = '<img src=x onerror="window.__pwned=1">Ana & <b>Bo</b> ' + RUN
CHECKS = []


class Skip(Exception):
    pass


def check(fn):
    CHECKS.append(fn)
    return fn


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


async def until(fn, seconds=8, what='condition'):
    end = time.monotonic() + seconds
    while True:
        v = fn()
        if v:
            return v
        if time.monotonic() > end:
            raise AssertionError('timed out waiting for ' + what)
        await asyncio.sleep(0.1)


def mock_only(t):
    if not t.mock:
        raise Skip('needs the mock station')


def loopback_release(t):
    # A release with a cover skips the program's cover lookup; the address stays on this machine.
    return {'id': 4242, 'artist': '', 'title': 'Harness Release', 'label': 'Test Label', 'year': '2024',
            'country': '', 'catno': 'TL-1', 'format': '', 'thumb': '', 'cover': t.url('/no-cover.png'), 'url': ''}


async def open_overlay(b, t, query=''):
    p = await b.new_page(1920, 1080, 'dark', transparent=True)
    await p.goto(t.url('/overlay' + query))
    await p.wait('window.groovraOverlay && window.groovraOverlay.connected && !!window.groovraOverlay.config',
                 10, 'the overlay to connect and load its configuration')
    return p


async def open_control(b, t, scheme='light', width=390, height=844):
    p = await b.new_page(width, height, scheme, mobile=width < 800)
    await p.goto(t.url('/?k=' + t.key))
    await p.wait("document.body.dataset.link === 'up' && !!document.querySelector('#setPill').textContent", 10,
                 'the control page to get the state')
    return p


# ---- overlay --------------------------------------------------------------------------------------

@check
async def overlay_shows_and_hides_a_track_as_text(b, t):
    p = await open_overlay(b, t)
    expect(await p.eval("getComputedStyle(document.documentElement).backgroundColor === 'rgba(0, 0, 0, 0)'"
                        " && getComputedStyle(document.body).backgroundColor === 'rgba(0, 0, 0, 0)'"),
           'the overlay must be transparent for OBS')
    status, _ = t.request('POST', '/api/manual', {'artist': HOSTILE, 'title': 'Title </div><script>x()</script>',
                                                  'release': loopback_release(t)})
    expect(status == 200, 'manual entry answered %s' % status)
    await p.wait("document.querySelector('#track').classList.contains('on')", 8, 'the track card')
    shown = await p.eval("({a: document.querySelector('#track .artist').textContent,"
                         " t: document.querySelector('#track .title').textContent,"
                         " tags: document.querySelectorAll('#track img:not(.cover img), #track b, #track script').length,"
                         " pwned: !!window.__pwned})")
    expect(shown['a'] == HOSTILE, 'artist shown as %r' % shown['a'])
    expect(shown['t'] == 'Title </div><script>x()</script>', 'title shown as %r' % shown['t'])
    expect(shown['tags'] == 0 and not shown['pwned'], 'outside text became markup')
    await asyncio.sleep(1.0)
    expect(await p.eval("getComputedStyle(document.querySelector('#track')).opacity === '1'"), 'card not fully shown')
    t.action('clear')
    await p.wait("!document.querySelector('#track').classList.contains('on')", 5, 'the card to hide')
    expect(not p.errors, 'script errors: %s' % p.errors)
    await p.close()


@check
async def overlay_test_message_expires_after_its_seconds(b, t):
    p = await open_overlay(b, t)
    if t.mock:
        t.mock_call('show', {'artist': 'Short', 'title': 'Stay', 'seconds': 1.2})
    else:
        t.action('test')
    await p.wait('!!window.groovraOverlay.current', 6, 'the test message')
    expect(await p.eval("document.querySelector('#track .by').textContent === ''"), 'a DJ line without a DJ')
    if t.mock:
        await p.wait('!window.groovraOverlay.current', 4, 'the card to leave after its seconds')
    else:
        t.action('clear')
    await p.close()


@check
async def overlay_takes_config_changes_without_reload(b, t):
    mock_only(t)
    p = await open_overlay(b, t)
    await p.eval('window.__sameDocument = true')
    t.mock_call('config', {'look': {'trackCorner': 'br', 'logoCorner': 'tl', 'color': '#FF0000', 'line1': 'NEW <NAME>',
                                    'size': 1.5, 'overall': 0.5}})
    await p.wait("document.querySelector('#logo .l1').textContent === 'NEW <NAME>'", 5, 'the new show name')
    got = await p.eval("""(() => {
        const tr = document.querySelector('#track'), st = document.querySelector('#stage');
        return {same: window.__sameDocument === true, right: tr.style.right, left: tr.style.left,
                colour: getComputedStyle(st).color, size: tr.style.fontSize,
                opacity: getComputedStyle(document.querySelector('#picture')).opacity,
                logoLeft: document.querySelector('#logoCorner').style.left}; })()""")
    expect(got['same'], 'the page reloaded')
    expect(got['left'] == 'auto' and got['right'] == '61.44px', 'track corner/margin: %s' % got)
    expect(got['logoLeft'] == '61.44px', 'logo corner: %s' % got)
    expect(got['colour'] == 'rgb(255, 0, 0)', 'colour: %s' % got['colour'])
    expect(got['size'] == '28.8px', 'size: %s' % got['size'])
    expect(got['opacity'] == '0.5', 'overall opacity: %s' % got['opacity'])
    t.mock_call('config', {'reset': True})
    await p.close()


@check
async def overlay_names_fonts_the_browser_resolves(b, t):
    mock_only(t)
    p = await open_overlay(b, t)
    # The desktop's default faces are the browser's generic families, never a quoted name it does
    # not know (which falls through to Inter); any other name stays one quoted name.
    cases = [('Sans Serif', 'sans-serif', 'sans-serif'), ('Serif', 'serif', 'serif'),
             ('Monospace', 'monospace', 'monospace'), ('Nimbus Sans [urw]', 'Nimbus Sans', '"Nimbus Sans"'),
             ('Odd "Face"', 'Odd "Face"', '"Odd \\"Face\\""')]
    for stored, configured, first in cases:
        t.mock_call('config', {'reset': True, 'look': {'font': stored}})
        await p.wait('window.groovraOverlay.config.font === %s' % json.dumps(configured), 5,
                     'the configuration with %r' % stored)
        got = await p.eval("document.querySelector('#stage').style.fontFamily")
        expect(got.startswith(first + ', '), 'the family for %r is %r' % (stored, got))
    t.mock_call('config', {'reset': True})
    expect(not p.errors, 'script errors: %s' % p.errors)
    await p.close()


@check
async def overlay_logos_qr_and_played_by_follow_the_configuration(b, t):
    mock_only(t)
    p = await open_overlay(b, t)
    visible = "(s) => { const e = document.querySelector(s); return !!e && !e.closest('[hidden]') && e.getClientRects().length > 0; }"
    await p.eval('window.__vis = ' + visible)
    cases = [
        # (what is set, what must show, what must not)
        ({'look': {'logoFile': 'logo.svg', 'logoLayout': 'logo'}}, ['#logo .dj1'], ['#logo .lines', '#logo .dj2', '#qr']),
        ({'look': {'logoFile': 'logo.svg', 'logoLayout': 'beside'}}, ['#logo .dj1', '#logo .lines'], ['#logo .dj2']),
        ({'look': {'logoFile': '', 'logoLayout': 'logo'}}, ['#logo .lines'], ['#logo .dj1']),
        ({'look': {'logoFile': 'missing.png', 'logoLayout': 'logo'}}, ['#logo .lines'], ['#logo .dj1']),
        ({'b2b': {'enabled': True, 'dj1': 'Ana', 'dj2': 'Bo', 'logo2File': 'logo-dj2.svg'}}, ['#logo .dj2', '#logo .lines'], []),
        ({'live': {'enabled': True, 'handle': 'nightshift', 'relayURL': ' https://relay.example/ ', 'qrOn': True}}, ['#qr'], []),
        ({'live': {'enabled': True, 'handle': 'nightshift', 'relayURL': 'https://relay.example', 'qrOn': True},
          'qr_visible': False}, [], ['#qr']),
        ({'look': {'logoOn': False}}, [], ['#logo']),
    ]
    for change, shown, hidden in cases:
        t.mock_call('config', dict(change, reset=True, qr_visible=change.get('qr_visible', True)))
        await asyncio.sleep(0.6)
        for sel in shown:
            await p.wait('__vis(%s)' % json.dumps(sel), 4, '%s to show for %s' % (sel, change))
        for sel in hidden:
            await p.wait('!__vis(%s)' % json.dumps(sel), 4, '%s to hide for %s' % (sel, change))
    # An image that shows must have loaded, and the QR side follows qr_size.
    t.mock_call('config', {'reset': True, 'qr_visible': True,
                           'look': {'logoFile': 'logo.svg', 'logoLayout': 'above'},
                           'live': {'enabled': True, 'handle': 'nightshift', 'relayURL': 'https://relay.example',
                                    'qrOn': True, 'qrSize': 10}})
    await p.wait("document.querySelector('#logo .dj1').naturalWidth > 0 && document.querySelector('#qr img').naturalWidth > 0",
                 5, 'logo and QR images to load')
    expect(await p.eval("document.querySelector('#qr').getBoundingClientRect().width") == 192, 'QR side for qr_size 10')
    # The DJ of a back-to-back set is named under the track.
    t.mock_call('config', {'reset': True, 'b2b': {'enabled': True, 'dj1': 'Ana', 'dj2': 'Bo'}})
    await asyncio.sleep(0.4)
    t.mock_call('show', {'artist': 'A', 'title': 'B', 'dj': 'Bo'})
    await p.wait("document.querySelector('#track .by').textContent === 'Played by Bo'", 5, 'the played-by line')
    t.mock_call('config', {'b2b': {'showPlayedBy': False}})
    await p.wait("document.querySelector('#track .by').textContent === ''", 5, 'the played-by line to go')
    t.mock_call('config', {'reset': True})
    expect(not p.errors, 'script errors: %s' % p.errors)
    await p.close()


@check
async def overlay_shows_shout_outs_as_text(b, t):
    mock_only(t)
    p = await open_overlay(b, t)
    t.mock_call('shout', {'name': '<i>Night</i> Owl', 'detail': '5th show \u00b7 3 in a row', 'seconds': 1})
    await p.wait("document.querySelector('#shout').classList.contains('on')", 4, 'the shout-out')
    expect(await p.eval("document.querySelector('#shout .name').textContent === '<i>Night</i> Owl'"
                        " && !document.querySelector('#shout i')"), 'shout-out name not shown as text')
    await p.wait("!document.querySelector('#shout').classList.contains('on')", 4, 'the shout-out to leave')
    await p.close()


@check
async def overlay_and_control_reconnect_after_a_restart(b, t):
    mock_only(t)
    o = await open_overlay(b, t)
    c = await open_control(b, t)
    t.restart(lambda st: st.look.update({'line1': 'AFTER RESTART'}))
    await o.wait("window.groovraOverlay.connected && document.querySelector('#logo .l1').textContent === 'AFTER RESTART'",
                 15, 'the overlay to reconnect and reload its configuration')
    await c.wait("document.body.dataset.link === 'up' && document.querySelector('#showName').textContent === 'AFTER RESTART'",
                 15, 'the control page to reconnect')
    t.station.look.update({'line1': 'YOUR SHOW'})
    await o.close()
    await c.close()


def saved_set(set_id):
    """The text of a saved set's row and whether it is marked open, or None while it is not listed."""
    return ("(() => { const r = document.querySelector('#sets li[data-set=%s]');"
            " return r ? {head: r.querySelector('.set-head').textContent, open: !!r.querySelector('.pill.red')} : null; })()"
            % json.dumps(set_id))


@check
async def control_saved_sets_follow_the_set_the_live_settings_and_the_link(b, t):
    p = await open_control(b, t)
    if t.state()['set_active']:
        t.action('end_set')
    t.action('start_set')
    set_id = os.path.basename(await until(lambda: t.state()['set_dir'] if t.state()['set_active'] else None, 5,
                                          'a new set'))
    await p.wait(saved_set(set_id) + ' !== null', 8, 'the new set in the list')
    for n in (1, 2):
        status, _ = t.request('POST', '/api/manual', {'artist': 'Saved ' + RUN, 'title': 'Row %d' % n,
                                                      'release': loopback_release(t), 'display': False})
        expect(status == 200, 'manual entry answered %s' % status)
    await until(lambda: len(t.state()['tracks']) == 2, 5, 'two rows in the set')
    t.action('end_set')
    await p.wait("(() => { const r = %s; return !!r && r.head.includes('2 tracks') && !r.open; })()"
                 % saved_set(set_id), 8, 'the ended set listed with its 2 tracks, without Refresh')
    if not t.mock:
        await p.close()
        return

    # Relay address and handle set while the page is open: the hint goes, Publish is offered.
    t.mock_call('config', {'reset': True})
    await p.wait("!document.querySelector('#setsHint').hidden", 8, 'the not-ready hint')
    t.mock_call('config', {'live': {'enabled': True, 'handle': 'night-owl', 'relayURL': 'https://relay.test/'}})
    await p.wait("document.querySelector('#setsHint').hidden && ![...document.querySelectorAll('#sets li[data-set] .set-actions button')]"
                 ".every((x) => x.disabled)", 8, 'the list to turn ready')

    # A set saved while the link was down shows once the page is back, with the state unchanged.
    old = t.station

    def same_but_one_more_set(st):
        for name in ('set_active', 'set_start', 'tracks', 'current', 'look', 'live', 'saved'):
            setattr(st, name, copy.deepcopy(getattr(old, name)))
        st.saved.append({'id': '2020-01-01_200000', 'when': '1 Jan 2020, 20:00', 'count': 7})
    t.restart(same_but_one_more_set)
    await p.wait(saved_set('2020-01-01_200000') + ' !== null', 15, 'the list read again after the reconnect')
    expect(not p.errors, 'script errors: %s' % p.errors)
    t.mock_call('config', {'reset': True})
    t.mock_call('station', {'scenario': 'reset'})
    await p.close()


# Keeps every socket the page opens in window.__sockets; a socket put in window.__mute still
# receives, but its page handler no longer hears it (a link that died without a word).
SOCKET_SPY = '''
window.__sockets = []; window.__mute = new Set();
const RealWebSocket = window.WebSocket;
window.WebSocket = function (url) {
  const s = new RealWebSocket(url);
  window.__sockets.push(s);
  let handler = null;
  Object.defineProperty(s, 'onmessage', { get: () => handler, set: (f) => { handler = f; } });
  s.addEventListener('message', (ev) => { if (handler && !window.__mute.has(s)) handler(ev); });
  return s;
};
window.WebSocket.prototype = RealWebSocket.prototype;
'''


async def open_spied_control(b, t):
    c = await b.new_page(390, 844, 'light', mobile=True)
    await c.before_load(SOCKET_SPY)
    await c.goto(t.url('/?k=' + t.key))
    await c.wait("document.body.dataset.link === 'up'", 10, 'the control page to connect')
    return c


@check
async def control_page_keeps_one_socket_when_woken_during_a_reconnect(b, t):
    mock_only(t)
    c = await open_spied_control(b, t)
    t.stop()
    await c.wait("document.body.dataset.link === 'down'", 10, 'the control page to lose the link')
    await asyncio.sleep(1.5)  # a few failed tries: the next one is seconds away
    t.start()
    # The phone wakes up while that try is still pending.
    await c.eval("document.dispatchEvent(new Event('visibilitychange'))")
    await c.wait("document.body.dataset.link === 'up'", 10, 'the control page to reconnect')
    await asyncio.sleep(5.5)  # the pending try has had its turn
    n = await c.eval('window.__sockets.filter((s) => s.readyState < 2).length')
    expect(n == 1, 'the control page holds %d sockets' % n)
    await c.close()


@check
async def control_page_replaces_a_socket_that_went_quiet(b, t):
    mock_only(t)
    c = await open_spied_control(b, t)
    await c.eval('window.__sockets.forEach((s) => window.__mute.add(s))')
    await c.wait("window.__sockets.some((s) => s.readyState === 1 && !window.__mute.has(s))", 12,
                 'a new socket in place of the quiet one')
    expect(await c.eval("[...window.__mute].every((s) => s.readyState >= 2)"), 'the quiet socket was kept open')
    t.mock_call('station', {'theme': 'dark'})
    await c.wait("document.documentElement.dataset.theme === 'dark'", 5, 'the state through the new socket')
    t.mock_call('station', {'theme': 'system'})
    await c.close()


# Notes the number of sockets the page had made when its banner first read `text`.
def banner_watch(text):
    return """(() => { window.__bannerAt = null; const b = document.querySelector('#linkBanner');
      new MutationObserver(() => {
        if (window.__bannerAt === null && !b.hidden && b.textContent === %s) window.__bannerAt = window.__sockets.length;
      }).observe(b, {attributes: true, childList: true, characterData: true, subtree: true}); })()""" % json.dumps(text)


@check
async def control_page_says_at_once_when_its_key_is_refused(b, t):
    mock_only(t)
    refused = 'Unauthorized. Open the link or scan the code shown in Groovra.'
    banner = "(() => { const b = document.querySelector('#linkBanner'); return b.hidden ? '' : b.textContent; })()"
    c = await open_spied_control(b, t)
    try:
        # A new key shuts the page out: the banner says so before the page tries again.
        await c.eval(banner_watch(refused))
        t.mock_call('key', {'key': 'another-key', 'close': True})
        await c.wait('window.__bannerAt !== null', 10, 'the banner to say the key is refused')
        expect(await c.eval('window.__bannerAt') == 1, 'the banner waited for %d refused tries' % (await c.eval('window.__bannerAt') - 1))

        # The program takes the page's key again: the page comes back by itself.
        t.mock_call('key', {'key': t.key})
        await c.wait("document.body.dataset.link === 'up' && document.querySelector('#linkBanner').hidden", 15,
                     'the page to reconnect and drop the banner')

        # A key changed without a word to the open socket: the first 401 a button gets goes on the banner too.
        t.mock_call('key', {'key': 'another-key'})
        await c.click('#btnPause')
        await c.wait('%s === %s' % (banner, json.dumps(refused)), 5, 'the banner after a refused button')
        expect(await c.eval("document.querySelector('#toast').textContent") == refused, 'the toast lost the answer')
        expect(not c.errors, 'script errors: %s' % c.errors)
    finally:
        t.mock_call('key', {'key': t.key})
        await c.close()


@check
async def overlay_edit_mode_posts_selection_moves_and_sizes(b, t):
    p = await b.new_page(1280, 720, 'dark')
    await p.before_load('window.__posted = []; window.groovra = {postMessage: (m) => window.__posted.push(m)};')
    await p.goto(t.url('/overlay?preview&demo&edit'))
    await p.wait("!!window.groovraOverlay.config && document.querySelector('#track').classList.contains('on')", 8, 'the demo')
    await asyncio.sleep(0.9)
    box = await p.eval("(() => { const r = document.querySelector('#track .txt').getBoundingClientRect();"
                       " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    # Drag the track card to the lower right: it settles in that corner with margins that keep its spot.
    await p.drag(box[0], box[1], 1280 - 150, 720 - 60)
    posted = await p.eval('window.__posted')
    expect(posted and posted[0] == {'select': 'track'}, 'selection message: %s' % posted[:1])
    sets = [m['set'] for m in posted if 'set' in m]
    expect(sets and sets[-1]['track_corner'] == 'br', 'move message: %s' % sets)
    expect(0 <= sets[-1]['track_inset_x'] <= 48 and 0 <= sets[-1]['track_inset_y'] <= 48, 'margins: %s' % sets[-1])
    # The white square resizes the selected element under its own key.
    grip = await p.eval("(() => { const r = document.querySelector('#sel .grip').getBoundingClientRect();"
                        " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    await p.drag(grip[0], grip[1], grip[0] + 60, grip[1] + 40)
    posted = await p.eval('window.__posted')
    sizes = [m['set'] for m in posted if 'set' in m and 'size' in m['set']]
    expect(sizes and sizes[-1]['size'] > 0.66, 'resize message: %s' % posted[-2:])
    expect(not p.errors, 'script errors: %s' % p.errors)
    await p.close()


# ---- control page ------------------------------------------------------------------------------------

@check
async def control_pause_button_calls_the_api(b, t):
    p = await open_control(b, t)
    before = t.state()['listening']
    await p.click('#btnPause')
    await until(lambda: t.state()['listening'] != before, 5, 'the program to change detection')
    want = 'Pause detection' if before is False else 'Resume detection'
    await p.wait("document.querySelector('#btnPause').textContent === %s" % json.dumps(want), 5, 'the button to follow')
    if t.mock:
        expect({'action': 'pause'} in [c['body'] for c in t.station.calls if c['path'] == '/api/action'],
               'no POST /api/action {"action": "pause"}')
    await p.click('#btnPause')
    await until(lambda: t.state()['listening'] == before, 5, 'detection to be restored')
    expect(not p.errors, 'script errors: %s' % p.errors)
    await p.close()


@check
async def control_page_follows_the_theme_setting(b, t):
    mock_only(t)
    cases = [('light', 'dark', 'rgb(214, 214, 214)'), ('dark', 'light', 'rgb(13, 13, 13)'),
             ('system', 'dark', 'rgb(13, 13, 13)'), ('system', 'light', 'rgb(214, 214, 214)')]
    for theme, device, background in cases:
        t.mock_call('station', {'theme': theme})
        p = await open_control(b, t, scheme=device)
        got = await p.eval('getComputedStyle(document.body).backgroundColor')
        expect(got == background, 'theme %s on a %s device: %s' % (theme, device, got))
        await p.close()
    # A changed setting reaches an open page with the next state.
    p = await open_control(b, t, scheme='light')
    t.mock_call('station', {'theme': 'dark'})
    await p.wait("getComputedStyle(document.body).backgroundColor === 'rgb(13, 13, 13)'", 5, 'the page to turn dark')
    t.mock_call('station', {'theme': 'system'})
    await p.close()


@check
async def control_manual_entry_with_a_release(b, t):
    mock_only(t)
    t.mock_call('station', {'collection': True})
    p = await open_control(b, t)
    await p.type_into('#mArtist', HOSTILE)
    await p.type_into('#mTitle', 'Copper Sun')
    await p.click('#mSearch')
    await p.wait("document.querySelectorAll('#mResults li').length > 3", 5, 'release results')
    subs = await p.eval("[...document.querySelectorAll('#mResults li')].map((li) => li.textContent)")
    expect('In your collection' in subs[0] and 'On your wantlist' in subs[1] and 'collection' not in subs[2],
           'collection hits must come first: %s' % subs[:3])
    chosen = (await p.eval("document.querySelectorAll('#mResults li button')[1].textContent"))
    await p.click('#mResults li:nth-child(2) button')
    await p.click('#mAdd')
    await p.wait("document.querySelector('#tracks li .a').textContent === %s" % json.dumps(HOSTILE), 5, 'the new row')
    expect(not await p.eval("!!document.querySelector('#tracks b, #tracks li img') || !!window.__pwned"),
           'outside text became markup')
    manual = [c['body'] for c in t.station.calls if c['path'] == '/api/manual'][-1]
    expect(manual['artist'] == HOSTILE and manual['title'] == 'Copper Sun', 'manual body: %s' % manual)
    expect(isinstance(manual.get('release'), dict) and manual['release']['title'] in chosen, 'release not sent: %s' % manual)
    expect('fix' not in manual, 'a new track must not carry "fix"')
    t.mock_call('station', {'scenario': 'reset', 'collection': False})
    await p.close()


@check
async def control_qr_button_reaches_the_overlay(b, t):
    mock_only(t)
    t.mock_call('config', {'live': {'enabled': True, 'handle': 'nightshift', 'relayURL': 'https://relay.example', 'qrOn': True}})
    o = await open_overlay(b, t)
    c = await open_control(b, t)
    await o.wait("!document.querySelector('#qr').hidden", 5, 'the QR code')
    await c.wait("!document.querySelector('#btnQr').hidden", 5, 'the QR button')
    await c.click('#btnQr')
    await o.wait("document.querySelector('#qr').hidden", 5, 'the QR code to hide')
    await c.wait("document.querySelector('#btnQr').textContent === 'Show QR code'", 5, 'the button to offer showing it')
    expect('/api/do/qr_hide' in [x['path'] for x in t.station.calls], 'no /api/do/qr_hide')
    await c.click('#btnQr')
    await o.wait("!document.querySelector('#qr').hidden", 5, 'the QR code to come back')
    t.mock_call('config', {'reset': True, 'qr_visible': True})
    await o.close()
    await c.close()


@check
async def control_edits_corrects_and_deletes_rows(b, t):
    for n in range(2):
        status, _ = t.request('POST', '/api/manual', {'artist': 'Row Artist %d' % n, 'title': 'Row Title %d %s' % (n, RUN),
                                                      'release': loopback_release(t)})
        expect(status == 200, 'seeding the set answered %s' % status)
    p = await open_control(b, t)
    await p.wait("document.querySelector('#tracks li .ti').textContent === %s" % json.dumps('Row Title 1 ' + RUN), 5,
                 'the seeded rows')
    count = len(t.state()['tracks'])
    newest = count - 1
    # Edit the newest row.
    await p.click('#tracks li:first-child .row')
    await p.click('#tracks li:first-child .row-actions .btn:nth-child(1)')
    await p.type_into('#tracks li:first-child .row-edit input:nth-of-type(1)', 'Edited Artist')
    await p.click('#tracks li:first-child .row-edit .btn.primary')
    await until(lambda: t.state()['tracks'][newest]['artist'] == 'Edited Artist', 5, 'the edit to reach the program')
    await p.wait("!document.querySelector('.row-edit')", 5, 'the edit form to close')
    # Correct the older row by hand: the entry carries its index.
    await p.click('#tracks li:nth-child(2) .row')
    await p.click('#tracks li:nth-child(2) .row-actions .btn:nth-child(3)')
    await p.wait("!document.querySelector('#manualFixing').hidden", 3, 'the correcting note')
    await p.type_into('#mTitle', 'Corrected Title')
    await p.click('#mAdd')
    await until(lambda: t.state()['tracks'][newest - 1]['title'] == 'Corrected Title', 5, 'the correction')
    expect(len(t.state()['tracks']) == count, 'a correction must not add a row')
    # Delete asks once more on the button.
    await p.wait("document.querySelector('#tracks li .a').textContent === 'Edited Artist'", 5, 'the edited row')
    await p.click('#tracks li:first-child .row')
    await p.click('#tracks li:first-child .row-actions .btn:nth-child(4)')
    await asyncio.sleep(0.4)
    expect(len(t.state()['tracks']) == count, 'deleted without confirming')
    await p.click('#tracks li:first-child .row-actions .btn:nth-child(4)')
    await until(lambda: len(t.state()['tracks']) == count - 1, 5, 'the delete')
    expect(not p.errors, 'script errors: %s' % p.errors)
    if t.mock:
        t.mock_call('station', {'scenario': 'reset'})
    await p.close()


@check
async def control_fix_pick_and_switch_dj(b, t):
    mock_only(t)
    t.mock_call('config', {'b2b': {'enabled': True, 'dj1': 'Ana', 'dj2': 'Bo'}})
    t.mock_call('station', {'scenario': 'fix'})
    p = await open_control(b, t)
    await p.wait("!document.querySelector('#fix').hidden && document.querySelectorAll('#fixCands li').length === 3", 5, 'the fix card')
    await p.eval("document.querySelector('#fixDisplay').checked = false")
    await p.click('#fixCands li:nth-child(2) .btn')
    await p.wait("document.querySelector('#fix').hidden", 5, 'the fix card to close')
    picks = [c['body'] for c in t.station.calls if c['path'] == '/api/action' and c['body'].get('action') == 'pick']
    expect(picks and picks[-1] == {'action': 'pick', 'n': 1, 'display': False}, 'pick body: %s' % picks[-1:])
    await p.wait("!document.querySelector('#b2b').hidden", 5, 'the DJ switch')
    await p.click('#b2b button[data-dj="2"]')
    await p.wait("document.querySelector('#b2b button[data-dj=\"2\"]').classList.contains('on')", 5, 'DJ 2 to be on')
    expect(t.state()['b2b']['active'] == 2, 'the program still has DJ 1')
    t.mock_call('config', {'reset': True})
    t.mock_call('station', {'scenario': 'reset'})
    await p.close()


@check
async def control_start_and_end_set(b, t):
    p = await open_control(b, t)
    if not t.state()['set_active']:
        await p.click('#btnSet')
        await until(lambda: t.state()['set_active'], 5, 'the set to start')
    await p.wait("document.querySelector('#btnSet').textContent === 'End set'", 5, 'the END SET button')
    await p.click('#btnSet')
    await asyncio.sleep(0.4)
    expect(t.state()['set_active'], 'ended without confirming')
    await p.click('#btnSet')
    await until(lambda: not t.state()['set_active'], 5, 'the set to end')
    await p.wait("document.querySelector('#btnSet').textContent === 'Start set'", 5, 'the START SET button')
    await p.click('#btnSet')
    await until(lambda: t.state()['set_active'], 5, 'a new set')
    if t.mock:
        t.mock_call('station', {'scenario': 'reset'})
    await p.close()


@check
async def control_page_shows_every_span_in_the_form_of_the_rows(b, t):
    mock_only(t)
    spans = ("({e: document.querySelector('#elapsed').textContent,"
             " left: document.querySelector('#onScreenLeft').textContent,"
             " rows: [...document.querySelectorAll('#tracks .row .t')].map(n => n.textContent)})")
    t.mock_call('station', {'scenario': 'reset'})  # the canned set started 65 minutes ago
    t.mock_call('station', {'scenario': 'onair'})
    p = await open_control(b, t)
    await p.wait("!document.querySelector('#onScreen').hidden", 5, 'the on-overlay countdown')
    got = await p.eval(spans)
    expect(re.fullmatch(r'1:0[5-9]:\d\d', got['e']), 'elapsed shown as %r' % got['e'])
    expect(re.fullmatch(r'00:[0-5]\d left', got['left']), 'countdown shown as %r' % got['left'])
    expect(got['rows'] and all(re.fullmatch(r'\d\d:\d\d|\d+:\d\d:\d\d', r) for r in got['rows']),
           'rows shown as %r' % got['rows'])
    t.mock_call('station', {'scenario': 'empty'})
    await p.wait("document.querySelector('#elapsed').textContent === '00:00'", 5, 'elapsed to read 00:00')
    expect(not p.errors, 'script errors: %s' % p.errors)
    t.mock_call('station', {'scenario': 'reset'})
    await p.close()


# Each shown control, heading and export answer of every card, brought to the middle of the
# window: what is under its middle must be of its own card. Names what another card covers.
COVERED = """(() => {
  const covered = [];
  for (const card of document.querySelectorAll('section.card')) {
    if (card.closest('[hidden]') || !card.getClientRects().length) continue;
    for (const el of card.querySelectorAll('button, h2, .export-result .done')) {
      if (el.closest('[hidden]') || !el.getClientRects().length) continue;
      el.scrollIntoView({block: 'center', behavior: 'instant'});
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      const over = hit && hit.closest('section.card');
      if (over !== card) covered.push(card.id + ': ' + el.textContent.trim() + ' under ' + (over ? over.id : hit && hit.tagName));
    }
  }
  return covered;
})()"""


@check
async def control_cards_stay_clear_of_each_other_at_every_width(b, t):
    mock_only(t)
    t.mock_call('station', {'scenario': 'reset'})
    for width, height in ((320, 640), (390, 844), (900, 700), (1000, 700), (1280, 800), (1600, 900)):
        p = await open_control(b, t, width=width, height=height)
        await p.wait("!document.querySelector('#exportCard').hidden && document.querySelectorAll('#tracks li').length > 5",
                     5, 'the tracklist and the exports')
        covered = await p.eval(COVERED)
        expect(not covered, '%dx%d: %s' % (width, height, covered))
        if width == 1000:
            # The answer to an export press shows where the DJ can read it.
            await p.click('#exportButtons button[data-kind="csv"]')
            await p.wait("document.querySelector('#exportDone').textContent === 'csv written.'", 5, 'the CSV answer')
            covered = await p.eval(COVERED)
            expect(not covered, '%dx%d after CSV: %s' % (width, height, covered))
        await p.close()


# ---- streaming playlists ---------------------------------------------------------------------------

PLAYLIST_ROWS = ("[...document.querySelectorAll('#plRows .pl-row')].map((li) => ({status: li.dataset.status,"
                 " text: li.querySelector('.what').textContent,"
                 " picked: (li.querySelector('input:checked') || {}).value}))")


def playlist_calls(t, route):
    return [c['body'] for c in t.station.calls if c['path'] == '/api/playlist/' + route]


async def open_playlist_report(p, kind):
    await p.click('#playlistButtons button[data-playlist="%s"]' % kind)
    await p.wait("!document.querySelector('#plReport').hidden || !document.querySelector('#plMessage').hidden"
                 " && !document.querySelector('#plMessage').textContent.startsWith('Asking')", 8, 'the report')


@check
async def control_playlist_report_picks_and_make(b, t):
    mock_only(t)
    t.mock_call('station', {'scenario': 'reset', 'playlist': 'ok', 'playlist_delay': 0.6})
    p = await open_control(b, t)
    kinds = await p.eval("[...document.querySelectorAll('#playlistButtons button')].map((b) => b.dataset.playlist)")
    expect(kinds == t.state()['playlist_kinds'], 'playlist buttons %r' % kinds)
    before = len(playlist_calls(t, 'report'))
    await p.click('#playlistButtons button[data-playlist="tidal"]')
    # While the request runs every playlist button is off, and a second press asks nothing.
    expect(await p.eval("[...document.querySelectorAll('#playlistButtons button')].every((b) => b.disabled)"),
           'playlist buttons stay on during a request')
    await p.eval("document.querySelector('#playlistButtons button[data-playlist=\"tidal\"]').click()")
    await p.wait("!document.querySelector('#plReport').hidden", 8, 'the report')
    expect(len(playlist_calls(t, 'report')) == before + 1, 'a second press asked again: %r' % playlist_calls(t, 'report')[before:])
    report = t.station.playlist_report('tidal')
    rows = await p.eval(PLAYLIST_ROWS)
    expect([r['status'] for r in rows] == [r['status'] for r in report['rows']], 'statuses %r' % rows)
    expect(all(r['text'] == '%s \u2013 %s' % (w['artist'], w['title']) for r, w in zip(rows, report['rows'])), 'rows %r' % rows)
    # Missing rows offer nothing; the others show the service's pick, or none.
    expect(all(r.get('picked') is None for r in rows if r['status'] == 'missing'), 'a missing row offers a pick')
    expect([r.get('picked') for r in rows[:5]] == ['0', '1', None, '0', ''], 'picks %r' % rows)
    counts = await p.eval("document.querySelector('#plCounts').textContent")
    expect('%d matched' % report['matched'] in counts and '%d missing' % report['missing'] in counts, counts)
    expect(await p.eval("document.querySelector('#plName').textContent") == report['name'], 'name not shown')
    # Pick for a possible row that had none, clear another, and leave the rest.
    await p.click('#plRows li[data-row="4"] input[value="2"]')
    await p.click('#plRows li[data-row="1"] input[value=""]')
    picks = [r['pick'] for r in report['rows']]
    picks[1], picks[4] = '', report['rows'][4]['candidates'][2]['id']
    want = [x for x in picks if x]
    label = await p.eval("document.querySelector('#plMake').textContent")
    expect(label == 'Make the playlist (%d tracks)' % len(want), label)
    await p.click('#plMake')
    expect(await p.eval("document.querySelector('#plMake').disabled"), 'the make button stays on while it runs')
    await p.wait("!!document.querySelector('#plLink:not([hidden])')", 8, 'the playlist link')
    made = playlist_calls(t, 'create')
    expect(made == [{'kind': 'tidal', 'ids': want}], 'create bodies %r, want %r' % (made, want))
    done = await p.eval("document.querySelector('#plMessage').textContent")
    expect(done.startswith('Done. "') and 'TIDAL library with %d tracks.' % len(want) in done, done)
    link = await p.eval("document.querySelector('#plLink').href")
    expect(link.endswith('/_mock/playlist/pl-1'), 'link %r' % link)
    expect(await p.eval("document.querySelector('#plReport').hidden"), 'the report stays after the playlist was made')
    expect(not p.errors, 'script errors: %s' % p.errors)
    t.mock_call('station', {'scenario': 'reset'})
    await p.close()


@check
async def control_playlist_refusals_and_a_failed_make(b, t):
    mock_only(t)
    t.mock_call('station', {'scenario': 'reset'})
    p = await open_control(b, t)
    message = "document.querySelector('#plMessage').textContent"
    for mode, sentence, connect in (
            ('unreachable', "Couldn't reach TIDAL. Check the internet connection and try again.", False),
            ('signed_out', 'Connect TIDAL in Settings, on the Sets tab, then press the button again.', True)):
        t.mock_call('station', {'playlist': mode})
        await open_playlist_report(p, 'tidal')
        got = await p.eval("({m: %s, bad: document.querySelector('#plMessage').classList.contains('bad'),"
                           " rows: document.querySelectorAll('#plRows li').length,"
                           " report: !document.querySelector('#plReport').hidden,"
                           " connect: !document.querySelector('#plConnect').hidden})" % message)
        expect(got == {'m': sentence, 'bad': True, 'rows': 0, 'report': False, 'connect': connect}, '%s: %r' % (mode, got))

    # A failed make keeps the report and the picks, so the DJ can press again.
    t.mock_call('station', {'playlist': 'create_fails'})
    await open_playlist_report(p, 'tidal')
    await p.click('#plRows li[data-row="4"] input[value="0"]')
    before = await p.eval(PLAYLIST_ROWS)
    await p.click('#plMake')
    await p.wait("document.querySelector('#plMessage').textContent.includes(\"didn't take\")", 8, 'the failure')
    expect(await p.eval(PLAYLIST_ROWS) == before, 'the picks changed after a failed make')
    expect(not await p.eval("document.querySelector('#plMake').disabled"), 'make is off after a failure')
    t.mock_call('station', {'playlist': 'ok'})
    await p.click('#plMake')
    await p.wait("!!document.querySelector('#plLink:not([hidden])')", 8, 'the playlist link')
    ids = [c['ids'] for c in playlist_calls(t, 'create')]
    expect(len(ids) >= 2 and ids[-1] == ids[-2], 'the second try sent %r' % ids[-2:])

    # A playlist made without all its tracks: the sentence and its link, and no make button
    # left to press, since a second press would make a second playlist.
    t.mock_call('station', {'playlist': 'create_partial'})
    await open_playlist_report(p, 'tidal')
    await p.click('#plMake')
    await p.wait("document.querySelector('#plMessage').textContent.includes('confirmed only')", 8, 'the playlist made in part')
    got = await p.eval("({m: %s, bad: document.querySelector('#plMessage').classList.contains('bad'),"
                       " link: !document.querySelector('#plResult').hidden && document.querySelector('#plLink').href,"
                       " report: !document.querySelector('#plReport').hidden})" % message)
    want = 'pl-%d' % len(t.station.playlists)
    expect(got['m'].startswith('"') and 'confirmed only 0 of' in got['m'] and got['bad'] and not got['report']
           and got['link'].endswith('/_mock/playlist/%s' % want), 'a playlist made in part: %r' % got)

    # Apple Music on this computer: the import file and its steps.
    await open_playlist_report(p, 'apple')
    got = await p.eval("({m: %s, steps: document.querySelectorAll('#plSteps li').length,"
                       " report: !document.querySelector('#plReport').hidden})" % message)
    expect(got == {'m': 'playlist_import.csv is in the set folder.', 'steps': 4, 'report': False}, 'apple: %r' % got)
    expect(not p.errors, 'script errors: %s' % p.errors)
    t.mock_call('station', {'scenario': 'reset'})
    await p.close()


async def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    harness.add_target_args(ap)
    ap.add_argument('names', nargs='*', help='run only these checks')
    args = ap.parse_args()
    t = harness.target_from_args(args)
    b = await Browser().start()
    passed = failed = skipped = 0
    try:
        for fn in CHECKS:
            if args.names and fn.__name__ not in args.names:
                continue
            try:
                await asyncio.wait_for(fn(b, t), 90)
                passed += 1
                print('PASS', fn.__name__, flush=True)
            except Skip as e:
                skipped += 1
                print('SKIP', fn.__name__, '-', e, flush=True)
            except (AssertionError, PageError, asyncio.TimeoutError) as e:
                failed += 1
                print('FAIL', fn.__name__, '-', e or type(e).__name__, flush=True)
            except Exception:
                failed += 1
                print('FAIL', fn.__name__, flush=True)
                traceback.print_exc()
    finally:
        await b.close()
        t.close()
    print('%d passed, %d failed, %d skipped' % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(asyncio.run(main()))
