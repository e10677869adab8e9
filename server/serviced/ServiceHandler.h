#pragma once

#include "server/serviced/ServiceStore.h"

#include <string>
#include <string_view>

namespace velkin::server {

struct ServiceSecrets {
    std::string passPhrase;  // the payload cipher's, from the key block
    std::string clientProof; // what a genuine client puts in "checksum"
    std::string publicUrl;   // the base of the links the service hands out
};

struct ServiceResponse {
    int status = 200;
    std::string body;
};

// Answers one form body posted to /api/boss/. A request the service does not understand (bad
// form, cipher text, JSON, kinds or proof) gets a status of 400 and a short plain text; a good
// one gets the enciphered JSON reply after the three bytes of a UTF-8 byte-order mark.
ServiceResponse HandleServiceForm(ServiceStore& store, const ServiceSecrets& secrets, std::string_view form);

// A comment identifier as the client makes it: 22 characters of the URL-safe base64 alphabet.
bool IsQuestionId(std::string_view id);

} // namespace velkin::server
