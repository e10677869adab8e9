#pragma once

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkin::service {

// The service actions and their names on the wire.
enum ServiceAction : int { kActionLaunch = 1, kActionComment = 2 };
inline constexpr int kClientType = 2;
inline constexpr std::string_view kApiVersion = "0001";

// "launch" or "comment"; empty for any other number.
std::string ActionName(int action);

// The compact JSON envelope of a service call; keys in alphabetical order. The text is as
// long as its parameters make it: a long comment is carried whole.
std::string BuildEnvelope(const Poco::JSON::Object& params, int clientType, std::string_view apiName);

// The "param" object of a launch call. `pendingQuestions` is the "|"-joined list kept in the
// settings; empty pieces are dropped. `system` is cut to 60 bytes.
Poco::JSON::Object LaunchParams(std::uint32_t clientVersion, const std::string& deviceId, std::uint32_t lastMsgTime,
                                std::string_view pendingQuestions, const std::string& system);

// The "param" object of a comment.
Poco::JSON::Object CommentParams(const std::string& msg, const std::string& nickname, const std::string& notebookUuid,
                                 const std::string& questionUuid, const std::string& title);

// Md5Base64 of the network card's address, or a fixed text when it cannot be read.
std::string DeviceId();

// The operating system's name and version, as the launch call sends it.
std::string SystemText();

struct LaunchResult {
    int action = kActionLaunch;
    std::string apiVersion; // at most 15 bytes
    std::string announceTitle, announceMsg, announceLink;
    std::int32_t announceTime = 0;
    std::string commentMsg, commentLink;
    std::string answeredIds; // at most 20 identifiers of 22 characters, "|"-joined
    std::int32_t interBuild = 0;
    std::string md5, version, downloadLink, descLink;
    std::string signature; // the release file's Ed25519 signature, base64
};

struct CommentResult {
    int action = kActionComment;
    std::string apiVersion;
    std::string questionId; // as sent (a valid one has 22 characters)
};

using ServiceReply = std::variant<LaunchResult, CommentResult>;

// Checks a deciphered reply for `action`: a JSON object naming the action with version
// "0001", and the action's members complete and of the right kinds. Nothing otherwise.
std::optional<ServiceReply> CheckReply(int action, const std::string& json);

// What the worker does with a response body: drops its first 3 bytes when it is longer
// than 2, deciphers it under `passPhrase` and checks it.
std::optional<ServiceReply> ReadReplyBody(int action, std::string body, std::string_view passPhrase);

} // namespace velkin::service
