#!/usr/bin/env python3
"""Writes the articles of the charset table test and prints the test's table: each article's
subject, sender and body as Python's email package decodes them (raw 8-bit header text read
as UTF-8 when it is valid UTF-8, else in the article's charset, as a reader of today does).
Run once from this folder; paste the printed table into mime_charsets_test.cpp."""
import base64, email, email.policy, email.header

def bw(s, cs): return "=?%s?B?%s?=" % (cs, base64.b64encode(s.encode(cs)).decode())
def qw(s, cs):
    out = ''
    for b in s.encode(cs):
        c = chr(b)
        out += c if (b < 128 and c.isalnum()) else ('_' if c == ' ' else '=%02X' % b)
    return "=?%s?Q?%s?=" % (cs, out)

ARTICLES = []
def art(name, headers, body):
    data = b''.join((h if isinstance(h, bytes) else h.encode()) + b'\n' for h in headers)
    data += b'\n' + body
    open(name, 'wb').write(data)
    ARTICLES.append(name)

MIME = [b"MIME-Version: 1.0"]
art("utf8-word-latin1-body.txt", [b"From: " + qw("Jürgen Groß", "iso-8859-1").encode() + b" <jg@pelorin.test>",
    b"Subject: " + bw("Привет из Берлина", "utf-8").encode()] + MIME +
    [b"Content-Type: text/plain; charset=ISO-8859-1", b"Content-Transfer-Encoding: 8bit"],
    "Schöne Grüße aus Berlin.\n".encode("latin-1"))
art("raw-utf8.txt", [b"From: " + "Zoë Ångström <zoe@pelorin.test>".encode(), b"Subject: " + "Grüße aus Köln".encode()] + MIME +
    [b"Content-Type: text/plain; charset=UTF-8", b"Content-Transfer-Encoding: 8bit"],
    "Straße, Größe, Übermut.\n".encode())
art("raw-utf8-latin1-body.txt", [b"From: Ann <ann@pelorin.test>", b"Subject: " + "Café crème".encode()] + MIME +
    [b"Content-Type: text/plain; charset=iso-8859-1", b"Content-Transfer-Encoding: 8bit"],
    "Un café crème, s'il vous plaît.\n".encode("latin-1"))
art("flowed-utf8.txt", [b"From: Ann <ann@pelorin.test>", b"Subject: Format flowed"] + MIME +
    [b"Content-Type: text/plain; charset=UTF-8; format=flowed", b"Content-Transfer-Encoding: 8bit"],
    "Ελληνικά και Русский.\n".encode())
art("mixed-subject.txt", [b"From: Ann <ann@pelorin.test>",
    b"Subject: " + bw("Цена: ", "utf-8").encode() + b" " + qw("10 € net", "iso-8859-15").encode()] + MIME +
    [b"Content-Type: text/plain; charset=us-ascii"], b"Plain body.\n")
art("cp1251-word-utf8-body.txt", [b"From: " + bw("Пётр", "windows-1251").encode() + b" <p@pelorin.test>",
    b"Subject: " + bw("Новости недели", "windows-1251").encode()] + MIME +
    [b"Content-Type: text/plain; charset=utf-8", b"Content-Transfer-Encoding: 8bit"],
    "Текст письма в UTF-8 — с тире.\n".encode())
art("gb2312-body.txt", [b"From: " + bw("王小明", "gb2312").encode() + b" <wang@pelorin.test>",
    b"Subject: " + bw("你好世界", "gb2312").encode()] + MIME +
    [b"Content-Type: text/plain; charset=gb2312", b"Content-Transfer-Encoding: base64"],
    base64.encodebytes("这是一个简体中文的测试。\n".encode("gb2312")))
art("big5-body.txt", [b"From: Chen <chen@pelorin.test>", b"Subject: " + qw("繁體中文", "big5").encode()] + MIME +
    [b"Content-Type: text/plain; charset=big5", b"Content-Transfer-Encoding: 8bit"],
    "這是繁體中文的測試。\n".encode("big5"))
art("koi8-utf8-sender.txt", [b"From: " + bw("Анна Каренина", "utf-8").encode() + b" <anna@pelorin.test>",
    b"Subject: " + "Ответ".encode("koi8-r")] + MIME +
    [b"Content-Type: text/plain; charset=koi8-r", b"Content-Transfer-Encoding: 8bit"],
    "Текст в KOI8-R.\n".encode("koi8-r"))
art("broken-words.txt", [b"From: Ann <ann@pelorin.test>",
    b"Subject: " + b"=?utf-8?q?caf=C3=A9?= =?utf-8?x?abc?= =?utf-8?q?open"] + MIME +
    [b"Content-Type: text/plain; charset=utf-8", b"Content-Transfer-Encoding: 8bit"],
    "Ça va.\n".encode())

def raw_header(data, name):
    for line in data.split(b'\n\n', 1)[0].split(b'\n'):
        if line.lower().startswith(name.lower() + b':'):
            return line[len(name) + 1:].strip()

def header_text(raw, charset):
    if any(b >= 128 for b in raw):
        try:
            return raw.decode('utf-8')
        except UnicodeDecodeError:
            return raw.decode(charset)
    return str(email.header.make_header(email.header.decode_header(raw.decode())))

def c_string(text):
    out = ''
    for ch in text:
        if ch == '\n': out += '\\n'
        elif ch in '"\\': out += '\\' + ch
        else: out += ch
    return '"' + out + '"'

for name in ARTICLES:
    data = open(name, 'rb').read()
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    charset = msg.get_content_charset() or 'koi8-r'
    subject = header_text(raw_header(data, b'Subject'), charset)
    sender = header_text(raw_header(data, b'From'), charset)
    body = msg.get_payload(decode=True).decode(charset).strip()
    print('    {"%s", %s,\n     %s,\n     %s},' % (name, c_string(subject), c_string(sender), c_string(body)))
