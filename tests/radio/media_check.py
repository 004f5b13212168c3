"""What a recording holds, checked from its bytes: the Ogg pages of a file (capture pattern,
version, CRC) and the MPEG audio frames of an MP3 file (one frame's header leads to the
next), each counting the places where the chain breaks and has to be found again. A
recording across a drop may break once at each gap; anywhere else is a fault."""

import struct


def _ogg_crc_table():
    table = []
    for i in range(256):
        r = i << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else (r << 1)
        table.append(r & 0xFFFFFFFF)
    return table


_CRC = _ogg_crc_table()


def _ogg_crc(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ _CRC[((crc >> 24) & 0xFF) ^ b]
    return crc


def ogg_pages(data):
    """(valid pages, breaks, streams begun): a break is a stretch of bytes that is no whole
    page with a right CRC before the next capture pattern (a page cut by a drop)."""
    at, pages, breaks, streams, in_break = 0, 0, 0, 0, False
    while at < len(data):
        ok = False
        if data[at:at + 4] == b"OggS" and at + 27 <= len(data) and data[at + 4] == 0:
            segments = data[at + 26]
            header = 27 + segments
            if at + header <= len(data):
                size = header + sum(data[at + 27:at + header])
                page = bytearray(data[at:at + size])
                if len(page) == size:
                    wanted = struct.unpack("<I", bytes(page[22:26]))[0]
                    page[22:26] = b"\0\0\0\0"
                    if _ogg_crc(page) == wanted:
                        ok = True
                        pages += 1
                        streams += 1 if data[at + 5] & 0x02 else 0
                        at += size
                        in_break = False
        if not ok:
            if not in_break:
                breaks += 1
                in_break = True
            found = data.find(b"OggS", at + 1)
            at = found if found >= 0 else len(data)
    return pages, breaks, streams


# Layer III: kbit/s by index, sample rates, and the bytes per kbit/s of a frame, for
# MPEG-1 and for MPEG-2 (the low rates lame takes for 64 kbit/s).
_LAYER3 = {
    0b11: ([0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320], [44100, 48000, 32000], 144000),
    0b10: ([0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160], [22050, 24000, 16000], 72000),
}


def _mp3_frame_length(header):
    version = (header[1] >> 3) & 0b11
    if header[0] != 0xFF or (header[1] & 0xE0) != 0xE0 or (header[1] >> 1) & 0b11 != 0b01 or version not in _LAYER3:
        return 0
    bitrates, rates, scale = _LAYER3[version]
    bitrate = (header[2] >> 4) & 0xF
    rate = (header[2] >> 2) & 0x3
    if bitrate in (0, 15) or rate == 3:
        return 0
    return scale * bitrates[bitrate] // rates[rate] + ((header[2] >> 1) & 1)


def mp3_frames(data):
    """(frames, breaks): frames found by following each header to the next; a break is a
    stretch where the chain was lost and found again (a frame cut by a drop, or the start of
    a recording that began inside a frame)."""
    at, frames, breaks, in_break = 0, 0, 0, False
    while at + 4 <= len(data):
        length = _mp3_frame_length(data[at:at + 4])
        following = data[at + length:at + length + 4] if length else b""
        if length and (at + length == len(data) or (len(following) == 4 and _mp3_frame_length(following))):
            frames += 1
            at += length
            in_break = False
            continue
        if at + length >= len(data) and length:
            break  # a last frame cut by the end of the recording
        if not in_break:
            breaks += 1
            in_break = True
        at += 1
    return frames, breaks
