#!/usr/bin/python3
"""An RTSP test server: serves an Annex B H.264 or H.265 file (such as
make-media.sh's h264.h264 and h265.h265) in a loop, at a given frame rate.

    /usr/bin/python3 rtsp_server.py FILE [--port N] [--mount /cam] [--fps 25]

Listens on 127.0.0.1 (port 0 picks a free one) and prints "port N" once it
accepts connections. Stop it (SIGTERM) and start it again with --port N to
show a camera that goes away and comes back.
"""
import argparse
import signal
import socket
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def nal_units(data):
    """(start of the start code, first byte of the NAL unit) of each unit."""
    units = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        start = i - 1 if i > 0 and data[i - 1] == 0 else i
        units.append((start, i + 3))
        i = data.find(b"\x00\x00\x01", i + 3)
    return units


def access_units(data, codec):
    """The file cut into access units: a new one starts at a parameter set,
    SEI or delimiter, or at a picture's first slice, after a picture."""
    cuts, picture_seen = [], False
    for start, begin in nal_units(data):
        if begin + 2 >= len(data):
            break
        if codec == "h264":
            kind = data[begin] & 0x1F
            vcl = 1 <= kind <= 5
            first_slice = vcl and data[begin + 1] & 0x80
            leading = kind in (6, 7, 8, 9)
        else:
            kind = (data[begin] >> 1) & 0x3F
            vcl = kind < 32
            first_slice = vcl and data[begin + 2] & 0x80
            leading = kind in (32, 33, 34, 35, 39)
        if not cuts or (picture_seen and (leading or first_slice)):
            cuts.append(start)
            picture_seen = False
        picture_seen = picture_seen or vcl
    return [data[a:b] for a, b in zip(cuts, cuts[1:] + [len(data)])]


class LoopingFactory(GstRtspServer.RTSPMediaFactory):
    """Feeds the access units through appsrc, stamped at the frame rate."""

    def __init__(self, units, codec, fps):
        super().__init__()
        self.units, self.fps, self.count = units, fps, 0
        caps = f"video/x-{codec},stream-format=byte-stream,alignment=au,framerate={fps}/1"
        self.set_launch(
            f"( appsrc name=src is-live=true format=time caps={caps} "
            f"! {codec}parse ! rtp{codec}pay name=pay0 pt=96 config-interval=-1 )"
        )
        self.set_shared(True)
        # A keyframe's unit opens with the SPS (H.264) or VPS (H.265).
        self.sequence_header = b"\x00\x00\x01\x67" if codec == "h264" else b"\x00\x00\x01\x40"
        self.connect("media-configure", self.on_configure)

    def on_configure(self, _factory, media):
        # A new pipeline's time starts at zero; its stream goes on from the
        # next keyframe in the file.
        while self.units and not self.starts_sequence(self.units[self.count % len(self.units)]):
            self.count += 1
        first = self.count
        src = media.get_element().get_by_name_recurse_up("src")
        src.connect("need-data", lambda src, _length: self.push(src, first))

    def starts_sequence(self, unit):
        return self.sequence_header in unit[:8]

    def push(self, src, first):
        unit = self.units[self.count % len(self.units)]
        buffer = Gst.Buffer.new_wrapped(unit)
        buffer.pts = buffer.dts = (self.count - first) * Gst.SECOND // self.fps
        buffer.duration = Gst.SECOND // self.fps
        self.count += 1
        src.emit("push-buffer", buffer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mount", default="/cam")
    parser.add_argument("--fps", type=int, default=25)
    args = parser.parse_args()

    Gst.init(None)
    codec = "h265" if args.file.endswith((".h265", ".hevc")) else "h264"
    with open(args.file, "rb") as f:
        units = access_units(f.read(), codec)
    if not units:
        sys.exit(f"no {codec} access units in {args.file}")
    port = args.port or free_port()
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(port))
    server.get_mount_points().add_factory(args.mount, LoopingFactory(units, codec, args.fps))
    if server.attach(None) == 0:
        sys.exit(f"cannot listen on 127.0.0.1:{port}")

    loop = GLib.MainLoop()
    for sig in (signal.SIGINT, signal.SIGTERM):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    print(f"port {port}", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
