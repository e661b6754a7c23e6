#!/usr/bin/env python3
"""Writes the sample files of this folder byte by byte, independently of Brevio's own writer."""
import calendar
import struct


def i32(v): return struct.pack('<i', v)
def i64(v): return struct.pack('<q', v)
def b(v): return bytes([v])


def s1252(t):
    e = t.encode('cp1252')
    assert len(e) < 255
    return bytes([len(e)]) + e


def swide(t):
    u = t.encode('utf-16-le')
    n = len(u) // 2
    assert n < 255
    return b'\xff\xfe\xff' + bytes([n]) + u


UNSET = 31536000


def record(nid=12, desc=s1252('A'), msg=s1252(''), music=(), start=UNSET, last=UNSET,
           period=(0,) * 7, tail=b''):
    out = i32(nid) + b(1) + desc + msg + i32(0) + b(0) + b(0) + b(1) + b(0) + i32(0) + i32(0)
    out += b(0) + i32(2) + struct.pack('<H', len(music)) + b''.join(music)
    out += i64(start) + i64(last) + b''.join(i32(p) for p in period)
    return out + tail


def lst(ids): return struct.pack('<H', len(ids)) + b''.join(i32(x) for x in ids)


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)


fresh = record()
write('task/fresh_id12.task', fresh)
start = calendar.timegm((2026, 12, 18, 9, 30, 0))
future = calendar.timegm((2099, 1, 1, 0, 0, 0))
write('task/two_byte_strings.task',
      record(nid=7, desc=swide('Geburtstag 日本 €'), msg=swide('Zeit: 5 €'),
             music=[s1252('C:\\Musik\\Grüße.mp3')], start=start, period=(0, 0, 1, 0, 0, 0, 3),
             tail=b(1) + i64(future)))
write('task/broken_truncated_in_period.task', fresh[:-3])
write('task/broken_empty.task', b'')
write('task/broken_huge_string_length.task',
      i32(12) + b(1) + b'\xff' * 7 + i64(0x7fffffffffffffff) + b'AB')
write('task/broken_huge_music_count.task',
      fresh[:29] + b'\xff\xff' + struct.pack('<I', 0xFFFFFFF0) + b'\x01A')

good = lst([3, 9]) + lst([2]) + lst([1, 12, 5])
write('tasklist/good.cfg', good)
write('tasklist/broken_truncated_in_one_time_list.cfg', good[:-2])
write('tasklist/broken_huge_count.cfg',
      lst([4]) + b'\xff\xff' + struct.pack('<I', 0x7fffffff) + i32(1))

write('config/windows_1252.cfg',
      'autoRun=0\r\nDEFAULT_MUSIC=Grüße.mp3\r\nHide(Show)=196680\r\n'.encode('cp1252'))
