#pragma once
// AWS Signature Version 4 for the one call the AWS secret source makes: POST to "/" with no
// query and a JSON body. A pure function of its inputs.
#include <QDateTime>

#include <map>
#include <optional>
#include <string>

namespace tolvex {

struct SigV4Firma {
    std::string authorization;  // the Authorization header's value
    std::string xAmzDate;       // the request time as signed, sent as x-amz-date
};

// The inputs of one signature, named as at the call site.
struct SigV4Entrada {
    std::string accessKeyId;
    QDateTime now;  // any zone; signed in UTC
    std::map<std::string, std::string> headers;  // the headers to sign, as they will be sent
    std::string payload;                          // the body bytes
    std::string region;
    std::string secretAccessKey;
    std::optional<std::string> sessionToken;  // signed as x-amz-security-token when not empty
    // Secrets Manager for the secret source; other names only to check against published vectors.
    std::string service = "secretsmanager";
};

// The intermediate texts as well, for comparison with the published signing procedure.
struct SigV4Pasos {
    std::string canonicalRequest;
    std::string stringToSign;
    SigV4Firma firma;
};

SigV4Firma firmarSigV4(const SigV4Entrada& input);
SigV4Pasos sigV4Pasos(const SigV4Entrada& input);

}  // namespace tolvex
