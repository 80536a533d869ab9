/*
 * Builds a self-signed root certificate and signs server certificates with its key, using OpenSSL.
 * Both kinds start from the same unsigned certificate with a fresh P-256 key, then get their
 * issuer, their extensions and last the signature, which covers all that was set before. The
 * constructor writes the root as PEM for clients to trust, while issued certificates stay in
 * memory and go to the caller with their keys. A failed step throws.
 */
#include "TestCertificateAuthority.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace zelmora::testing {
namespace {

constexpr long OneDay = 24 * 60 * 60;

// what completes the sentence "cannot ...", so callers pass a phrase such as "make a key".
void Check(bool succeeded, const char* what)
{
    if (!succeeded)
        throw std::runtime_error(std::string("test certificate authority: cannot ") + what);
}

std::shared_ptr<EVP_PKEY> NewKey()
{
    std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Check(key != nullptr, "make a key");
    return key;
}

void AddName(X509_NAME* name, const std::string& commonName)
{
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0) == 1,
          "name a certificate");
}

// Unique within the run, so no two certificates of the authority share a serial number.
long NextSerial()
{
    static std::atomic<long> serial{1};
    return serial++;
}

// The result has no issuer, extensions or signature yet; the caller adds them in that order.
std::shared_ptr<X509> NewCertificate(EVP_PKEY* key, const std::string& commonName)
{
    std::shared_ptr<X509> certificate(X509_new(), X509_free);
    Check(certificate != nullptr, "make a certificate");
    X509* raw = certificate.get();
    // Versions count from zero, so 2 means X.509 v3, which extensions need. Validity begins a
    // minute in the past, so a clock slightly behind still accepts the certificate.
    Check(X509_set_version(raw, 2) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(raw), NextSerial()) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(raw), -60) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(raw), OneDay) != nullptr &&
              X509_set_pubkey(raw, key) == 1,
          "fill a certificate");
    AddName(X509_get_subject_name(raw), commonName);
    return certificate;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context lets values be computed from certificates: "hash" from the subject's public key,
    // "keyid:always" from the issuer's key identifier. Both must be set by then.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "make a certificate extension");
    // X509_add_ext stores a copy, so this one is freed either way, before Check can throw.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    Check(added, "add a certificate extension");
}

bool IsIpAddress(const std::string& name)
{
    unsigned char address[16];
    return ::inet_pton(AF_INET, name.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), address) == 1;
}

std::string SubjectAltNames(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ",") + std::string(IsIpAddress(name) ? "IP:" : "DNS:") + name;
    return list;
}

void WritePem(const std::string& path, X509* certificate)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "write its certificate");
    const bool written = PEM_write_X509(file, certificate) == 1;
    // fclose stands first so that the file is closed even after a failed write; it also reports
    // bytes that could not be flushed.
    Check(std::fclose(file) == 0 && written, "write its certificate");
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
    : m_key(NewKey()), m_certificate(NewCertificate(m_key.get(), "Zelmora test authority")),
      m_certificateFile((m_folder.Path() / "authority.pem").string())
{
    X509* raw = m_certificate.get();
    // A root names itself as issuer.
    Check(X509_set_issuer_name(raw, X509_get_subject_name(raw)) == 1, "name the issuer");
    AddExtension(raw, raw, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(raw, raw, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(raw, raw, NID_subject_key_identifier, "hash");
    // X509_sign gives the signature's size, or 0 on failure, so success is not 1 here.
    Check(X509_sign(raw, m_key.get(), EVP_sha256()) != 0, "sign its certificate");
    WritePem(m_certificateFile, raw);
}

TlsIdentity TestCertificateAuthority::Issue(const std::vector<std::string>& names) const
{
    // The first name also becomes the common name, so an empty list must stop before front().
    Check(!names.empty(), "issue a certificate without a name");
    std::shared_ptr<EVP_PKEY> key = NewKey();
    std::shared_ptr<X509> certificate = NewCertificate(key.get(), names.front());
    X509* raw = certificate.get();
    Check(X509_set_issuer_name(raw, X509_get_subject_name(m_certificate.get())) == 1,
          "name the issuer");
    AddExtension(raw, m_certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(raw, m_certificate.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(raw, m_certificate.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(raw, m_certificate.get(), NID_subject_key_identifier, "hash");
    AddExtension(raw, m_certificate.get(), NID_authority_key_identifier, "keyid:always");
    AddExtension(raw, m_certificate.get(), NID_subject_alt_name, SubjectAltNames(names));
    Check(X509_sign(raw, m_key.get(), EVP_sha256()) != 0, "sign a server certificate");
    return {std::move(certificate), std::move(key)};
}

} // namespace zelmora::testing
