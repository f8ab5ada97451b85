#!/usr/bin/env bash
# Remakes the seed corpora under fuzz/corpus from the project's own files: the authority's certificates,
# the files a fresh system root and a virtual key hold (made with zelk-sys of a plain build), settings files
# of the shapes the client meets, and window messages as the programs post them.
#   fuzz/make-seeds.sh [build folder with bin/zelk-sys, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
zs="$PWD/${1:-build}/bin/zelk-sys"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZELK_SYSROOT="$work/root" XDG_CONFIG_HOME="$work/config"
"$zs" init
"$zs" key create seed --certs rsa2048+sm2 --cn "张三" --trust-id 9110000071092841XA
"$zs" key create nosn --type 15 --no-sn --certs rsa1024
"$zs" version set 3.2.1 0512
"$zs" reg set 'HKCU\SOFTWARE\Zelk\keyMiddleware\SysSetup' USER_CERT_TRUSTID 9110000071092841XA
openssl x509 -in tools/pki/out/sweep-default-ca.pem -outform DER -out "$work/ca.der"
"$zs" policy write --check 1 --ca "$work/ca.der" --user "$(ls "$ZELK_SYSROOT"/keys/seed/labels/*.der | head -1)"
export WORK="$work"
python3 - <<'EOF'
import base64, glob, hashlib, json, os, struct

root = os.environ["ZELK_SYSROOT"]
work = os.environ["WORK"]
out = "fuzz/corpus"

def seed(target, data):
    if isinstance(data, str):
        data = data.encode()
    os.makedirs(f"{out}/{target}", exist_ok=True)
    with open(f"{out}/{target}/{hashlib.sha1(data).hexdigest()}", "wb") as f:
        f.write(data)

def read(path):
    with open(path, "rb") as f:
        return f.read()

# Settings files.
fresh = read(f"{root}/drive_c/ProgramData/Zelk/config/global.json") if os.path.exists(
    f"{root}/drive_c/ProgramData/Zelk/config/global.json") else b""
for text in [
    '{\n   "ZelkCertManager" : {\n      "auto_reg_cert" : true,\n      "auto_run_certmanager" : true,\n'
    '      "auto_run_message" : true,\n      "auto_update" : true,\n      "certtree_width" : 293,\n'
    '      "debuglog" : "0",\n      "has_cert_show" : false,\n      "info_system_endpoint" : "https://a/b",\n'
    '      "static_endpoint" : "https://a/app_local.html",\n      "svn_revision" : 2442\n   }\n}\n',
    '{"ZelkCertManager":{"has_cert_show":true}}',
    '{"ZelkCertManager":[1,2]}',
    '// kept\n{"KeyRenew":{"9110000071092841XA":{"lastupdate":1700000000}},"ZelkCertManager":{"lastupdate":5,'
    '"auto_run_message":"yes"} /* tail */}',
    '{"ZelkCertManager":{"svn_revision":-1,"static_endpoint":7,"has_cert_show":null}}',
    '{"ZelkCertManager":', '',
]:
    seed("settings_file", text)

# Registry hives as zelk-sys writes them.
for hive in glob.glob(f"{root}/registry/*.json"):
    seed("registry_hive", read(hive))

# Window messages: show, reload, quit, device change, a stray writer and a short frame, each a connection.
def frame(msg, w, l):
    return b"ZWM1" + struct.pack("<IQq", msg, w, l)
def conn(b):
    return bytes([len(b)]) + b
seed("window_frames", conn(frame(1135, 0, 0)))
seed("window_frames", conn(frame(1226, 2, 0)) + conn(frame(3034, 0, 0)))
seed("window_frames", conn(frame(0x219, 0x8000, 0)) + conn(b"GET / HTTP/1.0\r\n\r\n") + conn(frame(0x10, 0, -1)[:20]))
seed("window_frames", conn(b"") + conn(frame(1135, 0, 0) + b"trailing"))

# The authority's certificates and those of the virtual keys.
ders = [base64.b64decode(read(p).strip()) for p in sorted(glob.glob("resources/ca2015/*/cert_*"))]
ders += [read(p) for p in sorted(glob.glob(f"{root}/keys/*/labels/*.der"))]
for i, der in enumerate(ders):
    seed("der_certificate", bytes([i % 6]) + der)

# Name texts as the key library writes them (GBK) and as hand-made names may be.
for key, name in [(b"CN", "CN=Li,O=Org,C=CN".encode()), (b"C", "CN=Li, O=Org, C=CN".encode()),
                  (b"OU", b"CN=Li;O=Org"), (b"CN", "CN=张三, O=测试单位, C=CN".encode("gbk")),
                  (b"O", b'CN="a,b", O = x\x81,y ,C=CN'), (b"CN", b"CN")]:
    seed("dn_field", bytes([len(key)]) + key + name)

# Virtual keys: a label, the medium identifier file and key.json.
for img in sorted(glob.glob(f"{root}/keys/*")):
    labels = sorted(glob.glob(f"{img}/labels/*.der"))
    label = read(labels[0]) if labels else b""
    usr = glob.glob(f"{img}/usrdata/*.bin")
    usrdata = read(usr[0])[:255] if usr else b""
    key = json.loads(read(f"{img}/key.json"))
    variants = [read(f"{img}/key.json")]
    key["faults"] = {"ZELK_ReadLabel": {"code": -14, "times": 1}, "AU_AcquireDevice": {"code": -14}}
    key["pullAfterCalls"] = 3
    variants.append(json.dumps(key).encode())
    for v in variants:
        seed("key_image", struct.pack("<H", len(label)) + label + bytes([len(usrdata)]) + usrdata + v)

# Policies: the signed document (the target encrypts and signs it again), and the files as written.
policy_dir = f"{root}/drive_c/ProgramData/NKPCA_VIVAZOV"
ca = base64.b64encode(read(f"{work}/ca.der")).decode()
user = base64.b64encode(read(glob.glob(f"{root}/keys/seed/labels/*.der")[0])).decode()
for xml in [
    f'<?xml version="1.0" encoding="UTF-8"?>\r\n<script check="1">\r\n  <standard type="ca" cert="{ca}"/>\r\n'
    f'  <standard type="user" cert="{user}"/>\r\n</script>\r\n',
    '<script check="0"/>', '<script check="1"></script>', '<other/>',
    f'<script><standard cert="{ca}"/><standard type="user"/><standard type="ca" cert="@@@@"/></script>',
]:
    seed("certsweep_policy", b"\x01" + xml.encode())
sig = read(f"{policy_dir}/sig_CAFile.dat")
seed("certsweep_policy", b"\x00" + bytes([min(len(sig), 255)]) + sig[:255] + read(f"{policy_dir}/CAFile.dat"))
# Product-version files: documents (the target enciphers them) and a file as zelk-sys writes it.
for xml in ['<?xml version="1.0" encoding="UTF-8"?>\r\n<script>\r\n  <versiontype version="3.2.1" type="0512"/>\r\n'
            '</script>\r\n', '<script><versiontype version="1&amp;2"/></script>', '<script/>', '<other/>', '']:
    seed("version_file", b"\x01" + xml.encode())
seed("version_file", b"\x00" + read(f"{root}/drive_c/ProgramData/Zelk/OFile.dat"))
EOF
