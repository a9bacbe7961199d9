"""An Xvfb on a display it picks itself, with openbox, for the scripts that drive the client in
its window (tests/e2e/nothinglost.py, bench/window/windowcase.py)."""

import os
import subprocess
import time


class Display:
    """Started at once; DISPLAY of this process names it from then on. Logs in the data folder."""

    def __init__(self, data, size='1800x1000'):
        read, write = os.pipe()
        # -noreset: openbox's start ended now and then (status 1, nothing said), most often on a busy
        # machine, and never with this. Most likely the probe below, connecting and leaving before
        # openbox had its connection, was the server's last client and had it reset under openbox.
        self.xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', size + 'x24',
                                      '-nolisten', 'tcp', '-noreset'], pass_fds=[write],
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(data, 'xvfb.log'), 'w'))
        self.wm = None
        os.close(write)
        number = b''
        while not number.endswith(b'\n'):
            chunk = os.read(read, 16)
            if not chunk:
                os.close(read)
                self.stop()
                raise RuntimeError('Xvfb did not start')
            number += chunk
        os.close(read)
        self.name = ':' + number.decode().strip()
        os.environ['DISPLAY'] = self.name
        self.wm = subprocess.Popen(['openbox', '--sm-disable'], stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(data, 'openbox.log'), 'w'))
        end = time.monotonic() + 15
        while b'window id' not in subprocess.run(['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'],
                                                 capture_output=True).stdout:
            if time.monotonic() > end:
                self.stop()
                raise RuntimeError('openbox did not start')
            time.sleep(0.2)

    def stop(self):
        for process in (self.wm, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
