#!/usr/bin/env python3
"""A ccTalk host of another make: written from the public ccTalk protocol alone, in Python's
standard library, it drives quorlin-sim over its pseudo-terminal the way a generic host would,
in both framings (the 16-bit CRC and the simple 8-bit checksum), and checks what such a host
relies on: the settings the simulator says it must match, echo and replies, the address poll,
replies to its own source address, the inter-byte time-out, the escrow's route codes, a wrong
line speed and the refusal of two devices at one address.

    cctalk_host.py QUORLIN-SIM
"""
import os
import select
import subprocess
import sys
import termios
import time
import tty

SIM = sys.argv[1]
failures = []


def check(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")
        print(f"FAIL: {what}: {detail}", flush=True)


# --- The two framings, from the protocol: [dest][length][source or CRC low][header][data][sum
# or CRC high]. The CRC is CRC-CCITT (polynomial 0x1021, initial value 0) over destination,
# length, header and data; the 8-bit checksum makes all bytes of a message add up to 0.

def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def crc_message(dest, header, data=b""):
    crc = crc16(bytes([dest, len(data), header]) + data)
    return bytes([dest, len(data), crc & 0xFF, header]) + data + bytes([crc >> 8])


def crc_good(message):
    crc = crc16(bytes([message[0], message[1], message[3]]) + message[4:-1])
    return message[2] == crc & 0xFF and message[-1] == crc >> 8


def sum8_message(dest, source, header, data=b""):
    body = bytes([dest, len(data), source, header]) + data
    return body + bytes([-sum(body) & 0xFF])


def sum8_good(message):
    return sum(message) & 0xFF == 0


# --- The simulator as a child process: its port on standard output, what a host must match on
# standard error, control lines on standard input.

class Simulator:
    def __init__(self, *options):
        self.proc = subprocess.Popen([SIM, *options], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = self.proc.stdout.readline().strip()
        self.banner = []
        while self.port:
            line = self.proc.stderr.readline().strip()
            self.banner.append(line)
            if not line or line.startswith("line speed"):
                break

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        self.proc.wait(timeout=10)


class Host:
    def __init__(self, port, baud=termios.B9600):
        self.fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.speed(baud)

    def speed(self, baud):
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = baud
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def read(self, count, limit=2.0):
        """Up to `count` bytes, or what came within `limit` seconds."""
        got = b""
        deadline = time.monotonic() + limit
        while len(got) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            got += os.read(self.fd, count - len(got))
        return got

    def quiet_for(self, seconds):
        return self.read(1, seconds) == b""

    def transact(self, request, echo=True):
        """Writes a request; its echo, and the reply framed by its length byte."""
        os.write(self.fd, request)
        seen = self.read(len(request)) if echo else b""
        head = self.read(2)
        reply = head + (self.read(head[1] + 3) if len(head) == 2 else b"")
        return seen, reply

    def close(self):
        os.close(self.fd)


def banner_settings(banner):
    """What the host must match, as the simulator said it."""
    device = banner[0]  # "device at address N: <checksum>, encryption on|off..."
    address = int(device.split("address ")[1].split(":")[0])
    return {"address": address, "sum8": "8-bit" in device,
            "encrypt": "encryption on" in device, "echo": banner[1].startswith("echo on")}


# --- CRC-16, the host at address 1.

def crc16_framing():
    sim = Simulator("--encrypt", "0")
    try:
        s = banner_settings(sim.banner)
        check("crc16: banner", s == {"address": 40, "sum8": False, "encrypt": False, "echo": True},
              sim.banner)
        host = Host(sim.port)
        poll = crc_message(s["address"], 254)
        echo, reply = host.transact(poll)
        check("crc16: echo", echo == poll, echo.hex())
        check("crc16: simple poll acknowledged", len(reply) == 5 and reply[0] == 1
              and reply[3] == 0 and crc_good(reply), reply.hex())
        _, reply = host.transact(crc_message(40, 246))
        check("crc16: manufacturer", crc_good(reply) and reply[4:-1] == b"ITL", reply.hex())

        # Address poll: a single byte, the address, 4 ms per unit of it after the request.
        request = crc_message(0, 253)
        sent = time.monotonic()
        os.write(host.fd, request)
        echo = host.read(len(request))
        answer = host.read(1, 3.0)
        check("crc16: address poll", echo == request and answer == bytes([40]), answer.hex())
        check("crc16: address poll in its slot", time.monotonic() - sent >= 0.160,
              f"{time.monotonic() - sent:.3f} s")
        check("crc16: address poll alone", host.quiet_for(0.3))

        # A message cut short is dropped after 50 ms of silence: the next one is answered.
        os.write(host.fd, bytes([40, 3]))
        host.read(2)
        time.sleep(0.08)  # the gap under test, longer than the device's time-out
        echo, reply = host.transact(poll)
        check("crc16: answered after a stub", echo == poll and len(reply) == 5 and crc_good(reply),
              reply.hex())

        # Route code 255 while a bill waits in escrow: acknowledged, the bill stays.
        check("crc16: escrow", sim.control("escrow 3").startswith("ok "))
        _, reply = host.transact(crc_message(40, 154, bytes([255])))
        check("crc16: route 255 acknowledged", crc_good(reply) and reply[1] == 0 and reply[3] == 0,
              reply.hex())
        _, events = host.transact(crc_message(40, 159))
        check("crc16: still in escrow", crc_good(events) and events[4:7] == bytes([1, 3, 1]),
              events.hex())
        _, reply = host.transact(crc_message(40, 154, bytes([1])))
        _, events = host.transact(crc_message(40, 159))
        check("crc16: stacked after all", crc_good(events) and events[4:7] == bytes([2, 3, 0]),
              events.hex())
        host.close()
    finally:
        sim.stop()


# --- The 8-bit checksum, a device at 3, a host at address 1 and then at 7.

def sum8_framing():
    sim = Simulator("--encrypt", "0", "--checksum", "sum8", "--address", "3", "--no-echo")
    try:
        s = banner_settings(sim.banner)
        check("sum8: banner", s == {"address": 3, "sum8": True, "encrypt": False, "echo": False},
              sim.banner)
        host = Host(sim.port)
        for source in (1, 7):
            _, reply = host.transact(sum8_message(3, source, 254), echo=False)
            check(f"sum8: simple poll from {source}", reply == sum8_message(source, 3, 0),
                  reply.hex())
        _, reply = host.transact(sum8_message(3, 1, 246), echo=False)
        check("sum8: manufacturer", sum8_good(reply) and reply[4:-1] == b"ITL", reply.hex())
        os.write(host.fd, sum8_message(0, 1, 253))
        check("sum8: address poll", host.read(1, 3.0) == bytes([3]))
        _, reply = host.transact(crc_message(3, 254), echo=False)
        check("sum8: a CRC-16 request is not answered", reply == b"", reply.hex())
        host.close()
    finally:
        sim.stop()


# --- Devices fixed at 19200 baud: a host at 9600 gets its echo and nothing else.

def wrong_speed():
    sim = Simulator("--encrypt", "0", "--baud", "19200")
    try:
        check("speed: banner", "19200 baud" in sim.banner[2], sim.banner)
        host = Host(sim.port, termios.B9600)
        poll = crc_message(40, 254)
        echo, reply = host.transact(poll)
        check("speed: echo at the host's speed", echo == poll, echo.hex())
        check("speed: no reply at the wrong speed", reply == b"", reply.hex())
        host.speed(termios.B19200)
        echo, reply = host.transact(poll)
        check("speed: answered at the right speed", echo == poll and crc_good(reply), reply.hex())
        host.close()
    finally:
        sim.stop()


def two_devices_at_one_address():
    done = subprocess.run([SIM, "--address", "5", "--address", "5"], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=10)
    check("refused: two devices at one address", done.returncode == 2
          and "two devices at address 5" in done.stderr, done.stderr)


check("crc16: the protocol's own example", crc_message(1, 0) == bytes([1, 0, 0x30, 0, 0x37]))
for part in (crc16_framing, sum8_framing, wrong_speed, two_devices_at_one_address):
    part()
print("independent host:", "FAILED" if failures else "passed", flush=True)
sys.exit(1 if failures else 0)
