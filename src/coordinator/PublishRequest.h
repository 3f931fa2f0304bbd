#pragma once
// The pure decisions of one upload: where a file goes, which Authorization
// header it carries, and whether that header may travel over the URL at all.
// Shared by the uploader and the coordinator's upload pass, so both name the
// same target for a file.
// Thread-safety: pure functions.

#include "coordinator/PublishSettings.h"

#include <optional>
#include <string>
#include <string_view>

namespace fw {

// The URL a file named `fileName` is sent to: an endpoint ending in "/" gets
// the name appended as one more path segment (percent-encoded); any other
// endpoint is used as typed, query included. None when the endpoint is not a
// URL.
std::optional<std::string> publishTargetURL(std::string_view endpoint, std::string_view fileName);

// Several files sent to one endpoint each get a URL of their own only when
// it ends in "/".
bool endpointNamesEachFile(std::string_view endpoint);

// The Authorization header value, none for Auth::none. Basic: base64 of
// "username:secret" (the secret empty when absent); Bearer: "Bearer " + secret.
std::optional<std::string> authorizationHeader(const PublishSettings& settings,
                                               const std::optional<std::string>& secret);

// Credentials travel only encrypted or to this machine: https, or http to a
// loopback host (127.0.0.0/8, ::1, "localhost").
bool carriesCredentialsSafely(std::string_view targetURL);

// A user name or password written into the URL ("http://user:pass@host/"):
// the network layer sends it as Basic credentials, so it is one.
bool addressCarriesCredentials(std::string_view targetURL);

// Why nothing may be sent to `targetURL` with this Authorization header, or
// none: every credential, in the header or in the address, travels only as
// carriesCredentialsSafely() allows.
std::optional<std::string> credentialRefusal(std::string_view targetURL,
                                             const std::optional<std::string>& authorization);

// The messages beside a job whose upload failed.
std::string httpStatusMessage(int status);  // "Upload failed (HTTP 404)."
inline constexpr std::string_view kNotConfiguredMessage = "No upload destination is configured.";
inline constexpr std::string_view kBadEndpointMessage = "The destination URL is not valid.";
inline constexpr std::string_view kInsecureCredentialsMessage =
    "A password or token is sent only over HTTPS (or plain HTTP to this computer); the upload was refused.";
inline constexpr std::string_view kCredentialsInAddressMessage =
    "The destination URL holds a user name or password, which is sent only over HTTPS (or plain HTTP to this "
    "computer); the upload was refused.";
inline constexpr std::string_view kSharedTargetMessage =
    "Not uploaded: another file of this pass already went to the same destination URL. End the URL with \"/\" "
    "to upload each file under its own name.";
inline constexpr std::string_view kUploadCancelledMessage = "The upload was cancelled.";
inline constexpr std::string_view kUploadTimedOutMessage = "The upload timed out.";
inline constexpr std::string_view kUnreadableFileMessage = "The output file could not be read.";

}  // namespace fw
