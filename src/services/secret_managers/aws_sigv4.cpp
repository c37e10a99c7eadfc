/*
 * Signs a POST request to the root path with AWS Signature Version 4. The headers are normalised
 * and sorted, put into a canonical request together with the payload hash, and that text is hashed
 * into the string to sign. The intermediate texts are returned along with the signature, and
 * firmarSigV4 keeps only the latter.
 */
#include "services/secret_managers/aws_sigv4.h"

#include <QDate>
#include <QTime>

#include <cstdio>
#include <string_view>

#include "core/crypto.h"
#include "core/text_util.h"

namespace tolvex {
namespace {

// Every run of blanks becomes one blank.
std::string colapsa(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (char c : text) {
        if (isAsciiSpace(c)) {
            if (!inRun) out.push_back(' ');
            inRun = true;
        } else {
            out.push_back(c);
            inRun = false;
        }
    }
    return out;
}

}  // namespace

SigV4Pasos sigV4Pasos(const SigV4Entrada& input) {
    // Date and time come from one UTC instant, so the scope's day matches the timestamp: 20240305
    // and 20240305T070809Z.
    const QDateTime t = input.now.toUTC();
    const QDate d = t.date();
    const QTime tm = t.time();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d", d.year(), d.month(), d.day());
    char amz[32];
    std::snprintf(amz, sizeof amz, "%sT%02d%02d%02dZ", stamp, tm.hour(), tm.minute(), tm.second());
    const std::string dateStamp = stamp;
    const std::string amzDate = amz;

    // std::map orders by byte, which is code-unit order for header names.
    std::map<std::string, std::string> canonical;
    // Names that are equal after trimming and lower-casing share one entry, and the last value
    // wins.
    for (const auto& [name, value] : input.headers) canonical[toLowerAscii(trimmedAscii(name))] = trimmedAscii(value);
    // Set after the caller's headers, so the signed date is the one returned in xAmzDate.
    canonical["x-amz-date"] = amzDate;
    if (input.sessionToken && !input.sessionToken->empty()) canonical["x-amz-security-token"] = *input.sessionToken;

    std::string headerBlock;
    std::string signedHeaders;
    // One pass builds both texts, so the header lines and the signed names keep the same order.
    for (const auto& [name, value] : canonical) {
        headerBlock += name + ":" + colapsa(value) + "\n";
        if (!signedHeaders.empty()) signedHeaders += ';';
        signedHeaders += name;
    }

    SigV4Pasos out;
    // The empty third line is the query string; the extra newline after the header block is
    // required by the format.
    out.canonicalRequest =
        "POST\n/\n\n" + headerBlock + "\n" + signedHeaders + "\n" + toHex(sha256Bytes(input.payload));
    const std::string scope = dateStamp + "/" + input.region + "/" + input.service + "/aws4_request";
    out.stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + toHex(sha256Bytes(out.canonicalRequest));

    // Each raw digest is the key of the next step, which ties the signature to day, region and
    // service. Only the final one is written as hex.
    std::string key = hmacSha256("AWS4" + input.secretAccessKey, dateStamp);
    key = hmacSha256(key, input.region);
    key = hmacSha256(key, input.service);
    key = hmacSha256(key, "aws4_request");
    const std::string signature = toHex(hmacSha256(key, out.stringToSign));

    out.firma.authorization = "AWS4-HMAC-SHA256 Credential=" + input.accessKeyId + "/" + scope +
                              ", SignedHeaders=" + signedHeaders + ", Signature=" + signature;
    out.firma.xAmzDate = amzDate;
    return out;
}

SigV4Firma firmarSigV4(const SigV4Entrada& input) { return sigV4Pasos(input).firma; }

}  // namespace tolvex
