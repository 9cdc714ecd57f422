#include "net/TlsFiles.h"

#include "net/SharedLibrary.h"

#include <array>
#include <cstring>
#include <gnutls/x509.h>
#include <memory>

namespace velisara {
namespace {

struct GnutlsApi {
    SharedLibrary library{"libgnutls.so.30"};
#define VELISARA_TLS(function) decltype(&::function) function = library.Find<decltype(::function)>(#function)
    VELISARA_TLS(gnutls_x509_crt_list_import);
    VELISARA_TLS(gnutls_x509_crt_deinit);
    VELISARA_TLS(gnutls_x509_crt_get_key_id);
    VELISARA_TLS(gnutls_x509_privkey_init);
    VELISARA_TLS(gnutls_x509_privkey_import);
    VELISARA_TLS(gnutls_x509_privkey_deinit);
    VELISARA_TLS(gnutls_x509_privkey_get_key_id);
#undef VELISARA_TLS
};

const GnutlsApi& Gnutls() {
    static const GnutlsApi api;
    return api;
}

gnutls_datum_t Datum(const std::string& text) {
    return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
            static_cast<unsigned>(text.size())};
}

// A chain of a server's certificate is short; a file of more is a bundle of authorities.
constexpr unsigned MostCertificates = 10;

} // namespace

std::optional<std::string> TlsPairProblem(const std::string& certificatePem, const std::string& keyPem) {
    if (keyPem.find("ENCRYPTED") != std::string::npos) {
        return "ключ зашифрован паролем: нужен ключ без пароля (openssl pkey -in КЛЮЧ -out НОВЫЙ)";
    }
    if (keyPem.find("PRIVATE KEY-----") == std::string::npos) {
        return "в файле ключа нет закрытого ключа PEM (-----BEGIN PRIVATE KEY-----)";
    }
    if (certificatePem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        return "в файле сертификата нет сертификата PEM (-----BEGIN CERTIFICATE-----)";
    }
    const GnutlsApi* api = nullptr;
    try {
        api = &Gnutls();
    } catch (const std::exception& failure) {
        return std::string("сертификат не проверить: ") + failure.what();
    }
    std::array<gnutls_x509_crt_t, MostCertificates> certificates{};
    unsigned count = MostCertificates;
    const gnutls_datum_t certificateData = Datum(certificatePem);
    const int imported =
        api->gnutls_x509_crt_list_import(certificates.data(), &count, &certificateData, GNUTLS_X509_FMT_PEM,
                                         GNUTLS_X509_CRT_LIST_IMPORT_FAIL_IF_EXCEED);
    if (imported == GNUTLS_E_SHORT_MEMORY_BUFFER) {
        return "в файле сертификата больше " + std::to_string(MostCertificates) +
               " сертификатов: это, видимо, набор центров сертификации, а не сертификат сервера";
    }
    if (imported < 1) {
        return "сертификат не читается как PEM";
    }
    const auto releaseCertificates = [&] {
        for (int i = 0; i < imported; ++i) {
            api->gnutls_x509_crt_deinit(certificates[static_cast<std::size_t>(i)]);
        }
    };
    gnutls_x509_privkey_t key = nullptr;
    api->gnutls_x509_privkey_init(&key);
    const gnutls_datum_t keyData = Datum(keyPem);
    std::optional<std::string> problem;
    if (api->gnutls_x509_privkey_import(key, &keyData, GNUTLS_X509_FMT_PEM) < 0) {
        problem = "ключ не читается как закрытый ключ PEM";
    } else {
        std::array<unsigned char, 64> ofCertificate{};
        std::array<unsigned char, 64> ofKey{};
        std::size_t certificateSize = ofCertificate.size();
        std::size_t keySize = ofKey.size();
        if (api->gnutls_x509_crt_get_key_id(certificates[0], 0, ofCertificate.data(), &certificateSize) < 0 ||
            api->gnutls_x509_privkey_get_key_id(key, 0, ofKey.data(), &keySize) < 0 ||
            certificateSize != keySize || std::memcmp(ofCertificate.data(), ofKey.data(), keySize) != 0) {
            problem = "ключ не от этого сертификата";
        }
    }
    api->gnutls_x509_privkey_deinit(key);
    releaseCertificates();
    return problem;
}

} // namespace velisara
