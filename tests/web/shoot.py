#!/usr/bin/python3
"""Screenshots of the overlay and the control page, to look at.

  shoot.py [--out DIR] [--only NAME...]                   against the mock station
  shoot.py --base http://127.0.0.1:8787 --key KEY         against a running Groovra

Overlay shots are 1920x1080 (over a sample picture, since the page itself is transparent);
control page shots are phone-sized (390x844) and desktop-sized, in light and dark.
"""

import argparse
import asyncio
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from browser import Browser  # noqa: E402

# Something like a camera picture behind the transparent overlay, bright and dark areas both.
BACKDROP = ("document.documentElement.style.background = "
            "'radial-gradient(ellipse at 12% 8%, #f4efe6 0%, #c9c2b5 22%, #5d6670 55%, #0b0e12 100%),"
            " linear-gradient(90deg, #2a2018, #0d1a22)';"
            "document.documentElement.style.backgroundBlendMode = 'screen';")


async def overlay_shots(b, t, out, only):
    shots = []

    async def page(query='', scheme='dark', transparent=True):
        p = await b.new_page(1920, 1080, scheme, transparent=transparent)
        await p.goto(t.url('/overlay' + query))
        await p.wait('window.groovraOverlay && window.groovraOverlay.config', 10, 'overlay configuration')
        return p

    async def show(p, **msg):
        if t.mock:
            t.mock_call('show', msg)
        else:
            t.action('test')
        await p.wait('window.groovraOverlay.current', 10, 'the track card')
        await asyncio.sleep(1.2)

    def want(name):
        return not only or name in only

    if want('overlay-preview'):
        p = await page('?preview&demo')
        await asyncio.sleep(1.2)
        shots.append(await p.screenshot(os.path.join(out, 'overlay-preview.png')))
        await p.close()

    if want('overlay-live'):
        p = await page()
        await p.eval(BACKDROP)
        await show(p, artist='Ines Calder', title='Night Bus to Nowhere (Dub)', art=t.url('/_mock/cover/3.svg'))
        shots.append(await p.screenshot(os.path.join(out, 'overlay-live.png')))
        await p.close()

    if t.mock and want('overlay-styled'):
        t.mock_call('config', {'look': {'size': 1.1, 'trackCorner': 'bl', 'logoCorner': 'tr', 'color': '#FFE7C2',
                                        'logoFile': 'logo.svg', 'logoLayout': 'beside', 'framePreset': '2.39',
                                        'trackWeight1': 600, 'trackWeight2': 300, 'line1': 'NIGHT SHIFT',
                                        'line2': 'WITH DANA & OKO'},
                               'b2b': {'enabled': True, 'dj1': 'Dana', 'dj2': 'Oko', 'logo2File': 'logo-dj2.svg'},
                               'live': {'enabled': True, 'handle': 'nightshift', 'relayURL': 'https://relay.example',
                                        'qrOn': True, 'qrSize': 5, 'qrGap': 0.8}})
        p = await page('?preview')
        await show(p, artist='Mireille Osei', title='Velvet Static (Extended Mix)', art=t.url('/_mock/cover/7.svg'), dj='Oko')
        t.mock_call('shout', {})
        await asyncio.sleep(1.0)
        shots.append(await p.screenshot(os.path.join(out, 'overlay-styled.png')))
        await p.close()
        t.mock_call('config', {'reset': True})
    return shots


async def control_shots(b, t, out, only):
    shots = []
    sizes = [('phone', 390, 844, True), ('desktop', 1920, 1080, False)]
    for scheme in ('light', 'dark'):
        for name, w, h, mobile in sizes:
            shot = 'control-%s-%s' % (name, scheme)
            if only and shot not in only:
                continue
            p = await b.new_page(w, h, scheme, mobile=mobile, scale=2 if mobile else 1)
            await p.goto(t.url('/?k=' + t.key))
            await p.wait("document.body.dataset.link === 'up' && !!document.querySelector('#setPill').textContent", 10, 'state')
            await asyncio.sleep(0.8)
            shots.append(await p.screenshot(os.path.join(out, shot + '.png'), full_page=mobile))
            await p.close()
    if t.mock and (not only or 'control-phone-fix' in only):
        t.mock_call('station', {'scenario': 'fix'})
        t.mock_call('station', {'scenario': 'repeat'})
        p = await b.new_page(390, 844, 'dark', mobile=True, scale=2)
        await p.goto(t.url('/?k=' + t.key))
        await p.wait("!!document.querySelector('#fix:not([hidden])')", 10, 'the fix card')
        await asyncio.sleep(0.5)
        shots.append(await p.screenshot(os.path.join(out, 'control-phone-fix.png'), full_page=True))
        await p.close()
        t.mock_call('station', {'scenario': 'reset'})
    return shots


async def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    harness.add_target_args(ap)
    ap.add_argument('--out', default='build/web-shots')
    ap.add_argument('--only', nargs='*', default=[])
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    t = harness.target_from_args(args)
    b = await Browser().start()
    try:
        shots = await overlay_shots(b, t, args.out, args.only)
        shots += await control_shots(b, t, args.out, args.only)
        for s in shots:
            print(s)
    finally:
        await b.close()
        t.close()


if __name__ == '__main__':
    asyncio.run(main())
