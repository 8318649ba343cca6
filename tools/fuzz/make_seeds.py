#!/usr/bin/env python3
"""Writes small seed inputs for the fuzz targets from the camera test files (tests/data).

usage: make_seeds.py TESTDATA_DIR OUT_DIR   (makes OUT_DIR/<Target>/ for each target)
"""
import argparse
import os
import struct


def box(kind, payload):
    return struct.pack('>I', len(payload) + 8) + kind + payload


def u32(*values):
    return b''.join(struct.pack('>I', v) for v in values)


def track_file(payloads, handler=b'meta', fmt=b'gpmd', delta=1001):
    head = box(b'ftyp', b'mp41' + u32(0) + b'mp41')
    data = b''.join(payloads)
    offsets, at = [], len(head) + 8
    for p in payloads:
        offsets.append(at)
        at += len(p)
    n = len(payloads)
    stbl = box(b'stbl',
               box(b'stsd', u32(0, 1, 16) + fmt + bytes(8))
               + box(b'stts', u32(0, 1, n, delta))
               + box(b'stsc', u32(0, 1, 1, 1, 1))
               + box(b'stsz', u32(0, 0, n, *[len(p) for p in payloads]))
               + box(b'stco', u32(0, n, *offsets)))
    mdia = box(b'mdia', box(b'mdhd', u32(0, 0, 0, 1000, n * delta, 0)) + box(b'hdlr', u32(0, 0) + handler + bytes(12))
               + box(b'minf', stbl))
    edts = box(b'edts', box(b'elst', u32(0, 1, 600, 0xFFFFFFFF, 0x10000)))
    moov = box(b'moov', box(b'mvhd', u32(0, 0, 0, 600, n * 600) + bytes(80)) + box(b'trak', edts + mdia))
    return head + box(b'mdat', data) + moov


def varint(b, p):
    v = s = 0
    while True:
        x = b[p]
        p += 1
        v |= (x & 0x7f) << s
        s += 7
        if not x & 0x80:
            return v, p


def split_fields(b):
    out, p = [], 0
    while p < len(b):
        start = p
        key, p = varint(b, p)
        if key & 7 == 2:
            n, p = varint(b, p)
            p += n
        else:
            _, p = varint(b, p)
        out.append((key >> 3, b[start:p]))
    return out


def project_seeds():
    """Project files: the fewest keys, and one with every key, two cameras of clips and a still source."""
    import json
    pid = '0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F7F3A'
    minimal = {'id': pid, 'version': 2, 'created': 787520000.25, 'renderedInfo': None, 'approved': False,
               'stillsSources': {'source': None, 'deletedPhotos': []}}

    def clip(n, kind, points):
        return {'id': '11111111-2222-4333-8444-%012d' % n, 'type': kind, 'duplicate': 'regular',
                'file': {'folderName': '2026_1215_1931 caf\u0000e9', 'fileName': 'GX01%04d.MP4' % n},
                'leftTrimSeconds': 0.5, 'rightTrimSeconds': 0.5, 'aiLeftTrimSeconds': 0.0,
                'aiRightTrimSeconds': 0.0, 'interestPoints': points,
                'duration': {'epoch': 0, 'flags': 1, 'timescale': 120, 'value': 7200 + n},
                'resolution': [1920.0, 1080.0], 'orientation': 'up', 'trackPreferredOrientation': None,
                'listenToCustomerNullable': None, 'censorRanges': []}

    sources = {'manuallySetPrimary': False, 'sources': [
        {'cameraType': 'handcam', 'primary': True, 'cameraInfo': None, 'qrInfo': None,
         'clips': [clip(1, 'regular', []), clip(2, 'skip', [])]},
        {'cameraType': 'videographer', 'primary': False, 'cameraInfo': None, 'qrInfo': None,
         'clips': [clip(3, 'canopy', [])]}]}
    full = dict(minimal)
    full.update({'jumpClaimId': 'A1B2C3D4-0000-4111-8222-333344445555', 'importName': 'Import one',
                 'pendingJumpRemovals': ['A1B2C3D4-0000-4111-8222-333344445556'],
                 'favourite': True, 'favouriteComment': 'Great exit', 'exclude_from_tv': True,
                 'approvedAt': 787520900.0, 'videoSources': sources,
                 'renderedInfo': {'projectId': pid, 'uuid': '9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D',
                                  'videoSources': sources, 'musicAllocations': {'allocations': []}},
                 'stillsSources': {'source': {'files': [{'folderName': 'F', 'fileName': 'IMG_1.JPG'}],
                                              'qrInfo': None, 'exitClipTime': None},
                                   'deletedPhotos': ['IMG_2']}})
    return [json.dumps(minimal).encode(), json.dumps(full, indent=2).encode()]


def top_boxes(b):
    """The file's top-level boxes as (type, whole box bytes)."""
    out, p = [], 0
    while p + 8 <= len(b):
        size = struct.unpack('>I', b[p:p + 4])[0]
        if size == 1:
            size = struct.unpack('>Q', b[p + 8:p + 16])[0]
        elif size == 0:
            size = len(b) - p
        if size < 8:
            break
        out.append((b[p + 4:p + 8], b[p:p + size]))
        p += size
    return out


def header_seeds(path):
    """FuzzStreamHeaders: the avcC/hvcC records of a camera file (kind byte 0 or 1) and its header (kind byte 2:
    ftyp and moov, no media data)."""
    data = open(path, 'rb').read()
    boxes = top_boxes(data)
    moov = b''.join(whole for kind, whole in boxes if kind == b'moov')
    seeds = []
    for tag, kind in ((b'avcC', 0), (b'hvcC', 1)):
        at = moov.find(tag)
        while at >= 4:
            size = struct.unpack('>I', moov[at - 4:at])[0]
            seeds.append(bytes([kind]) + moov[at + 4:at - 4 + size])
            at = moov.find(tag, at + 4)
    seeds.append(b'\x02' + b''.join(whole for kind, whole in boxes if kind == b'ftyp') + moov)
    return seeds


def hevc_record():
    """An hvcC record of one 1920x1080 Main sequence parameter set (the camera files carry H.264 only)."""
    bits = []

    def put(value, n):
        bits.extend((value >> i) & 1 for i in range(n - 1, -1, -1))

    def golomb(value):
        code = value + 1
        put(0, code.bit_length() - 1)
        put(code, code.bit_length())

    put(0, 4), put(0, 3), put(1, 1)  # parameter set, one layer, nesting
    put(1, 8), put(0x60000000, 32), put(0x90, 8), put(0, 40), put(93, 8)  # Main, level 3.1
    golomb(0), golomb(1), golomb(1920), golomb(1080), put(0, 1), golomb(0), golomb(0), golomb(4)
    bits.append(1)
    while len(bits) % 8:
        bits.append(0)
    rbsp = bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    nal = b'\x42\x01' + rbsp
    return b'\x01' + bytes(21) + b'\x01' + b'\xa1\x00\x01' + struct.pack('>H', len(nal)) + nal


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data_dir", metavar="TESTDATA_DIR")
    parser.add_argument("out", metavar="OUT_DIR", help="makes OUT_DIR/<Target>/ for each target")
    args = parser.parse_args()
    data_dir, out = args.data_dir, args.out
    gopro = os.path.join(data_dir, 'gopro')
    raws = [open(os.path.join(gopro, n), 'rb').read() for n in sorted(os.listdir(gopro)) if n.endswith('.raw')]
    seeds = {
        'FuzzGpmf': raws,
        'FuzzTelemetryTrack': [track_file([raws[1]]), track_file([raws[2], raws[3]])],
        'FuzzGoProFile': [track_file([raws[1]]), track_file([raws[2], raws[3]]), track_file(raws)],
    }
    djmd = open(os.path.join(data_dir, 'dji', 'action5pro-djmd.bin'), 'rb').read()
    fields = split_fields(djmd)
    head = b''.join(f for n, f in fields if n != 3)
    frames = [f for n, f in fields if n == 3]
    seeds['FuzzDjiMp4'] = [track_file([head + frames[0]] + frames[1:4], handler=b'meta', fmt=b'djmd')]
    # The file target: reads before the cut (0xffff: none) and the length cut to, then the file. Two files pass
    # the read-ahead window (64 KiB): one whose index lies behind a large media box, one that reads the samples
    # back from the front after an index at the end.
    small = track_file([head + frames[0]] + frames[1:4], handler=b'meta', fmt=b'djmd')
    late_index = track_file([head + frames[0]] + frames[1:4] + [bytes(150000)], handler=b'meta', fmt=b'djmd')
    seeds['FuzzDjiFile'] = [struct.pack('<HI', 0xffff, 0) + small, struct.pack('<HI', 3, 900) + small,
                            struct.pack('<HI', 0xffff, 0) + late_index, struct.pack('<HI', 40, 70000) + late_index]
    seeds['FuzzProtoWire'] = [djmd[:2000], head]
    insv = open(os.path.join(data_dir, 'insta360', 'one-r-sample.insv'), 'rb').read()
    trailer_size = struct.unpack('<I', insv[-40:-36])[0]
    movie = box(b'ftyp', b'isom' + u32(0)) + box(b'moov', box(b'mvhd', u32(0, 0, 0, 1000, 1100) + bytes(80)))
    seeds['FuzzInsta360'] = [movie + insv[-trailer_size:], movie + insv[-2000:]]
    seeds['FuzzXpcFrame'] = [
        b'{"t":"call","id":7,"op":"fetchQRCodeFromImageWithPath:cancellationToken:with:","args":[{"type":"object",'
        b'"class":"_TtC6VIDORA10SecurePath","keys":{"data":{"type":"data","base64":"Ii9xci94Ig=="}}},'
        b'{"type":"string","value":"T"}]}',
        b'{"t":"send","op":"cancelVisionWorkWithCancellationToken:","args":[{"type":"string","value":"T"}]}',
        b'{"t":"reply","id":7,"args":[null]}',
        b'{"t":"reject","id":7,"op":"x","error":{"type":"error","domain":"D","code":1,"description":"no"}}',
        b'{"t":"listener","endpoint":42,"op":"reportProgress:","args":[{"type":"float","value":0.5}]}',
    ]
    seeds['FuzzProjectFile'] = project_seeds()
    seeds['FuzzStreamHeaders'] = [seed for name in ('gopro/karma.mp4', 'gopro/max-heromode.mp4', 'insta360/one-r-sample.insv')
                                  for seed in header_seeds(os.path.join(data_dir, name))] + [b'\x01' + hevc_record()]
    for target, items in seeds.items():
        os.makedirs(os.path.join(out, target), exist_ok=True)
        for i, item in enumerate(items):
            with open(os.path.join(out, target, 'seed%d' % i), 'wb') as f:
                f.write(item)


if __name__ == '__main__':
    main()
