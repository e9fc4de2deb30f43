"""Headless Chromium driven over the DevTools protocol: load a page at a given size and colour
scheme, run script in it, click like a user, and take screenshots."""

import asyncio
import base64
import json
import os
import shutil
import subprocess
import tempfile

import websockets

CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                  '--disable-component-update', '--no-first-run', '--hide-scrollbars', '--mute-audio',
                  '--remote-debugging-port=0', '--remote-allow-origins=*']


class PageError(Exception):
    pass


class Browser:
    def __init__(self):
        self.proc = None
        self.profile = None
        self.ws = None
        self.next_id = 0
        self.pending = {}
        self.listeners = []
        self.reader = None

    async def start(self):
        self.profile = tempfile.mkdtemp(prefix='groovra-chromium-')
        self.proc = subprocess.Popen(['chromium', *CHROMIUM_FLAGS, '--user-data-dir=' + self.profile, 'about:blank'],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        for _ in range(300):
            if os.path.exists(port_file):
                with open(port_file) as f:
                    lines = f.read().split('\n')
                if len(lines) >= 2 and lines[1]:
                    url = 'ws://127.0.0.1:%s%s' % (lines[0].strip(), lines[1].strip())
                    break
            if self.proc.poll() is not None:
                raise PageError('chromium exited at start')
            await asyncio.sleep(0.05)
        else:
            raise PageError('chromium did not open its debugging port')
        self.ws = await websockets.connect(url, max_size=None)
        self.reader = asyncio.create_task(self.read())
        return self

    async def read(self):
        try:
            async for raw in self.ws:
                msg = json.loads(raw)
                if 'id' in msg and msg['id'] in self.pending:
                    self.pending.pop(msg['id']).set_result(msg)
                else:
                    for fn in list(self.listeners):
                        fn(msg)
        except websockets.ConnectionClosed:
            pass

    async def send(self, method, params=None, session=None, timeout=30):
        self.next_id += 1
        mid = self.next_id
        fut = asyncio.get_running_loop().create_future()
        self.pending[mid] = fut
        msg = {'id': mid, 'method': method, 'params': params or {}}
        if session:
            msg['sessionId'] = session
        await self.ws.send(json.dumps(msg))
        res = await asyncio.wait_for(fut, timeout)
        if 'error' in res:
            raise PageError('%s: %s' % (method, res['error'].get('message')))
        return res.get('result', {})

    async def new_page(self, width, height, scheme='light', transparent=False, mobile=False, scale=1):
        target = await self.send('Target.createTarget', {'url': 'about:blank'})
        attached = await self.send('Target.attachToTarget', {'targetId': target['targetId'], 'flatten': True})
        page = Page(self, attached['sessionId'], target['targetId'])
        await page.setup(width, height, scheme, transparent, mobile, scale)
        return page

    async def close(self):
        try:
            if self.ws:
                await self.ws.close()
        finally:
            if self.reader:
                self.reader.cancel()
            if self.proc:
                self.proc.terminate()
                try:
                    self.proc.wait(10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
            if self.profile:
                shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    def __init__(self, browser, session, target):
        self.b = browser
        self.session = session
        self.target = target
        self.errors = []      # uncaught script errors of the page
        self.console = []
        browser.listeners.append(self.on_event)

    def on_event(self, msg):
        if msg.get('sessionId') != self.session:
            return
        if msg.get('method') == 'Runtime.exceptionThrown':
            d = msg['params']['exceptionDetails']
            self.errors.append((d.get('exception') or {}).get('description') or d.get('text'))
        elif msg.get('method') == 'Runtime.consoleAPICalled':
            self.console.append(' '.join(str(a.get('value', a.get('description', ''))) for a in msg['params']['args']))

    async def send(self, method, params=None, timeout=30):
        return await self.b.send(method, params, self.session, timeout)

    async def setup(self, width, height, scheme, transparent, mobile, scale):
        await self.send('Page.enable')
        await self.send('Runtime.enable')
        await self.send('Emulation.setDeviceMetricsOverride',
                        {'width': width, 'height': height, 'deviceScaleFactor': scale, 'mobile': mobile})
        if mobile:
            await self.send('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})
        await self.send('Emulation.setEmulatedMedia', {'features': [{'name': 'prefers-color-scheme', 'value': scheme}]})
        if transparent:
            await self.send('Emulation.setDefaultBackgroundColorOverride', {'color': {'r': 0, 'g': 0, 'b': 0, 'a': 0}})

    async def before_load(self, script):
        await self.send('Page.addScriptToEvaluateOnNewDocument', {'source': script})

    async def goto(self, url):
        await self.send('Page.navigate', {'url': url})
        await self.wait("document.readyState === 'complete'", 15)

    async def eval(self, expr, timeout=30):
        res = await self.send('Runtime.evaluate', {'expression': expr, 'awaitPromise': True, 'returnByValue': True},
                              timeout)
        if 'exceptionDetails' in res:
            d = res['exceptionDetails']
            raise PageError((d.get('exception') or {}).get('description') or d.get('text'))
        return res['result'].get('value')

    async def wait(self, expr, seconds=8, what=None):
        """Polls an expression until it is truthy; raises with `what` when it never is."""
        loop = asyncio.get_running_loop()
        end = loop.time() + seconds
        while True:
            try:
                v = await self.eval(expr)
                if v:
                    return v
            except PageError:
                pass
            if loop.time() > end:
                raise PageError('timed out waiting for ' + (what or expr))
            await asyncio.sleep(0.1)

    async def click(self, selector):
        """A real mouse click at the middle of the element, as a user's tap would land."""
        measure = ("(() => { const e = document.querySelector(%s); if (!e) return null;"
                   " const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height]; })()"
                   % json.dumps(selector))
        await self.eval("(() => { const e = document.querySelector(%s); if (e) e.scrollIntoView({block: 'center'}); })()"
                        % json.dumps(selector))
        # Wait out smooth scrolling so the click lands where the element is now.
        box = await self.eval(measure)
        for _ in range(30):
            await asyncio.sleep(0.05)
            again = await self.eval(measure)
            if again == box:
                break
            box = again
        if not box or box[2] == 0:
            raise PageError('nothing visible to click at ' + selector)
        for kind in ('mousePressed', 'mouseReleased'):
            await self.send('Input.dispatchMouseEvent', {'type': kind, 'x': box[0], 'y': box[1], 'button': 'left',
                                                         'clickCount': 1})

    async def drag(self, x0, y0, x1, y1, steps=8):
        await self.send('Input.dispatchMouseEvent', {'type': 'mousePressed', 'x': x0, 'y': y0, 'button': 'left', 'clickCount': 1})
        for i in range(1, steps + 1):
            await self.send('Input.dispatchMouseEvent', {'type': 'mouseMoved', 'x': x0 + (x1 - x0) * i / steps,
                                                         'y': y0 + (y1 - y0) * i / steps, 'button': 'left', 'buttons': 1})
        await self.send('Input.dispatchMouseEvent', {'type': 'mouseReleased', 'x': x1, 'y': y1, 'button': 'left', 'clickCount': 1})

    async def type_into(self, selector, text):
        await self.eval("(() => { const e = document.querySelector(%s); e.focus(); e.select && e.select(); })()" % json.dumps(selector))
        await self.send('Input.insertText', {'text': text})

    async def screenshot(self, path, full_page=False):
        params = {'format': 'png'}
        if full_page:
            metrics = await self.send('Page.getLayoutMetrics')
            size = metrics.get('cssContentSize') or metrics['contentSize']
            params['clip'] = {'x': 0, 'y': 0, 'width': size['width'], 'height': size['height'], 'scale': 1}
            params['captureBeyondViewport'] = True
        data = await self.send('Page.captureScreenshot', params)
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data['data']))
        return path

    async def close(self):
        self.b.listeners.remove(self.on_event)
        await self.b.send('Target.closeTarget', {'targetId': self.target})
