#!/usr/bin/env python3
"""Answers every ICMP echo request to one address with an ICMP "host unreachable" error, as a
router does for a host it cannot reach. For the Windows echo test, in a network namespace of its
own where the kernel's echo replies are turned off.

usage: icmp-error-responder.py ADDRESS READY_FILE (READY_FILE is created once it listens)"""
import socket
import struct
import sys

DEST_UNREACHABLE, HOST_UNREACHABLE, ECHO_REQUEST = 3, 1, 8


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def main():
    address, ready = sys.argv[1], sys.argv[2]
    raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    open(ready, "w").close()
    while True:
        packet, _ = raw.recvfrom(65535)
        header = (packet[0] & 0x0F) * 4
        if packet[header] != ECHO_REQUEST or socket.inet_ntoa(packet[16:20]) != address:
            continue
        # The error carries the request's IP header and the first 8 bytes of its ICMP message.
        quoted = packet[: header + 8]
        message = struct.pack("!BBHI", DEST_UNREACHABLE, HOST_UNREACHABLE, 0, 0) + quoted
        message = struct.pack("!BBHI", DEST_UNREACHABLE, HOST_UNREACHABLE, checksum(message), 0) + quoted
        raw.sendto(message, (socket.inet_ntoa(packet[12:16]), 0))


if __name__ == "__main__":
    main()
