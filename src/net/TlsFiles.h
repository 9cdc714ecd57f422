// What a web view's certificate and key in PEM say, looked at with GnuTLS (loaded when first needed): that
// the key is a private key that is not encrypted, that the certificate file holds a certificate and its
// chain, not a bundle of authorities, and that the key is the (first) certificate's.
#pragma once

#include <optional>
#include <string>

namespace velisara {

// Why the pair would not serve HTTPS (UTF-8), or nothing when it would.
std::optional<std::string> TlsPairProblem(const std::string& certificatePem, const std::string& keyPem);

} // namespace velisara
