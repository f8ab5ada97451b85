#!/usr/bin/env bash
# Makes the demo certificate authority once; its outputs are committed and the build only reads them.
#
#   resources/ca2015/root/cert_1..4   four root CAs (self-signed, RSA-2048)
#   resources/ca2015/ca/cert_1..8     eight intermediate CAs, two under each root
#   tools/pki/out/issuing-ca.pem      the issuing CA of virtual keys (= ca/cert_1) and its key
#                 issuing-ca.key      (zelk-sys key create signs RSA-1024, RSA-2048 and SM2 key certificates)
#   tools/pki/out/sweep-default-ca.pem   the cleanup tool's built-in default CA: the issuing CA itself, so that
#                                        without a policy the tool removes exactly the key certificates
#   tools/pki/out/policy-signer.pem   the cleanup tool's policy-signing certificate (RSA end-entity) and key
#                 policy-signer.key
#   tools/pki/out/*.b64               the cleanup tool's two certificates as one Base64 line of DER each
#
# Each resource file is one line of Base64 of the DER certificate, without a line break.
# Running it again replaces every key and certificate: everything issued before no longer chains up.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
res="$repo/resources/ca2015"
out="$here/out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The roots and the other intermediates: long lived. The issuing CA: twenty years.
ROOT_START=20150101000000Z
ROOT_END=20491231235959Z
ISSUING_START=20250101000000Z
ISSUING_END=20441231235959Z
# The policy-signing certificate only lends its public key; its two years ended long ago.
SIGNER_START=20150601000000Z
SIGNER_END=20170531235959Z

# The cleanup tool's built-in certificates have these DER sizes; the subjects are padded to match, so that
# code and tests written for the real ones hold for the demo ones.
ISSUING_DER_SIZE=926
SIGNER_DER_SIZE=965

cat >"$work/ca.cnf" <<'EOF'
[ca]
default_ca = demo
[demo]
database = $ENV::DB/index.txt
serial = $ENV::DB/serial
new_certs_dir = $ENV::DB
default_md = sha256
policy = any
unique_subject = no
preserve = yes
email_in_dn = no
[any]
countryName = optional
stateOrProvinceName = optional
localityName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
[req]
distinguished_name = dn
[dn]
[root_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ca_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[signer_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
EOF

newkey() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }

# sign SUBJECT KEY ISSUER_CERT ISSUER_KEY EXT SERIAL START END OUT.pem   (ISSUER_CERT "-" = self-signed)
sign() {
    local subject=$1 key=$2 icert=$3 ikey=$4 ext=$5 serial=$6 start=$7 end=$8 outpem=$9
    local db
    db=$(mktemp -d -p "$work")
    : >"$db/index.txt"
    echo "$serial" >"$db/serial"
    DB=$db openssl req -new -config "$work/ca.cnf" -key "$key" -subj "$subject" -utf8 -out "$db/req.csr"
    if [ "$icert" = "-" ]; then
        DB=$db openssl ca -config "$work/ca.cnf" -batch -notext -selfsign -keyfile "$key" -in "$db/req.csr" \
            -extensions "$ext" -startdate "$start" -enddate "$end" -utf8 -out "$outpem" 2>/dev/null
    else
        DB=$db openssl ca -config "$work/ca.cnf" -batch -notext -cert "$icert" -keyfile "$ikey" -in "$db/req.csr" \
            -extensions "$ext" -startdate "$start" -enddate "$end" -utf8 -out "$outpem" 2>/dev/null
    fi
}

dersize() { openssl x509 -in "$1" -outform DER | wc -c; }

# sign_sized SIZE SUBJECT_PREFIX ... : like sign, with a locality cut from PAD_TEXT so that the DER has SIZE bytes.
PAD_TEXT="For demonstration and tests only: not a trusted authority, its keys are published with the sources"
sign_sized() {
    local size=$1 prefix=$2
    shift 2
    local pad=1 got
    for _ in 1 2 3 4 5 6; do
        sign "$prefix/L=${PAD_TEXT:0:$pad}" "$@"
        got=$(dersize "${!#}")
        [ "$got" -eq "$size" ] && return 0
        pad=$((pad + size - got))
        [ "$pad" -ge 1 ] && [ "$pad" -le ${#PAD_TEXT} ] || { echo "cannot pad to $size bytes" >&2; return 1; }
    done
    echo "cannot pad to $size bytes (got $got)" >&2
    return 1
}

base64line() { openssl x509 -in "$1" -outform DER | base64 -w0; }

mkdir -p "$res/root" "$res/ca" "$out"
org="/C=CN/O=ZELK Demo Authority"

for r in 1 2 3 4; do
    newkey "$work/root$r.key"
    sign "$org/CN=ZELK Demo Root CA $r" "$work/root$r.key" - - root_ext "0$r" \
        "$ROOT_START" "$ROOT_END" "$work/root$r.pem"
    base64line "$work/root$r.pem" >"$res/root/cert_$r"
done

# Intermediate n sits under root (n+1)/2. Intermediate 1 issues the certificates of virtual keys.
for n in 1 2 3 4 5 6 7 8; do
    r=$(((n + 1) / 2))
    newkey "$work/ca$n.key"
    if [ "$n" -eq 1 ]; then
        sign_sized "$ISSUING_DER_SIZE" "$org/CN=ZELK Demo Issuing CA" "$work/ca$n.key" "$work/root$r.pem" \
            "$work/root$r.key" ca_ext "1$n" "$ISSUING_START" "$ISSUING_END" "$work/ca$n.pem"
    else
        sign "$org/OU=Intermediate/CN=ZELK Demo CA $n" "$work/ca$n.key" "$work/root$r.pem" "$work/root$r.key" \
            ca_ext "1$n" "$ROOT_START" "$ROOT_END" "$work/ca$n.pem"
    fi
    base64line "$work/ca$n.pem" >"$res/ca/cert_$n"
done

cp "$work/ca1.pem" "$out/issuing-ca.pem"
cp "$work/ca1.key" "$out/issuing-ca.key"
cp "$work/ca1.pem" "$out/sweep-default-ca.pem"

newkey "$work/signer.key"
sign_sized "$SIGNER_DER_SIZE" "$org/CN=ZELK Demo Policy Signer" "$work/signer.key" "$work/root1.pem" \
    "$work/root1.key" signer_ext 21 "$SIGNER_START" "$SIGNER_END" "$work/signer.pem"
cp "$work/signer.pem" "$out/policy-signer.pem"
cp "$work/signer.key" "$out/policy-signer.key"
# The cleanup tool carries its two certificates as one Base64 line of DER each.
base64line "$out/sweep-default-ca.pem" >"$out/sweep-default-ca.b64"
base64line "$out/policy-signer.pem" >"$out/policy-signer.b64"

# The issuing CA must be able to sign key certificates of every kind, SM2 included.
for alg in rsa1024 rsa2048 sm2; do
    case $alg in
    rsa1024) openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$work/k.key" 2>/dev/null ;;
    rsa2048) openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/k.key" 2>/dev/null ;;
    sm2) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out "$work/k.key" 2>/dev/null ;;
    esac
    sign "$org/CN=check $alg" "$work/k.key" "$out/issuing-ca.pem" "$out/issuing-ca.key" signer_ext 99 \
        "$ISSUING_START" "$ISSUING_END" "$work/k.pem"
    openssl verify -partial_chain -CAfile "$out/issuing-ca.pem" "$work/k.pem" >/dev/null
done

chmod 0644 "$out"/*.key
echo "issuing CA: $(dersize "$out/issuing-ca.pem") bytes; policy signer: $(dersize "$out/policy-signer.pem") bytes"
