/*
 * Turns a typed or stored address into a target and opens it. PlanOpenAddress makes the decision
 * without starting anything, though it does look at the executable on disk; OpenAddress carries
 * the plan out, with the desktop's handler as the fallback.
 */
#include "ui/OpenAddress.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace velkin {
namespace {

// The prefix must be given in lower case, since only the text is lowered before comparing.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool IsProgram(std::string_view path) {
    if (path.empty())
        return false;
    // The error code keeps a missing or unreadable path from throwing; it just counts as no
    // program.
    std::error_code ec;
    const std::filesystem::path p(path);
    return std::filesystem::is_regular_file(p, ec) &&
           (std::filesystem::status(p, ec).permissions() & std::filesystem::perms::owner_exec) !=
               std::filesystem::perms::none;
}

} // namespace

AddressOpening PlanOpenAddress(std::string_view address, std::string_view executable) {
    AddressOpening plan;
    bool mayUseProgram = true;
    const size_t colon = address.find(':');
    if (address.empty()) {
        plan.target = "http://";
    } else if (colon != std::string_view::npos && colon >= 1) {
        plan.target = std::string(address);
        mayUseProgram = StartsWithNoCase(address, "http");
    } else if (address.find('@') != std::string_view::npos) {
        plan.target = "mailto:" + std::string(address);
    } else {
        plan.target = "http://" + std::string(address);
    }
    // Each branch above leaves a non-empty target, so front() is valid even for an empty address.
    if (mayUseProgram && IsProgram(executable) && plan.target.front() != '-')
        plan.program = std::string(executable);
    return plan;
}

void OpenAddress(std::string_view address, std::string_view executable) {
    const AddressOpening plan = PlanOpenAddress(address, executable);
    const QString target = QString::fromUtf8(plan.target.data(), static_cast<qsizetype>(plan.target.size()));
    // If the program cannot be started, control falls through to the desktop's handler.
    if (!plan.program.empty() && QProcess::startDetached(QString::fromStdString(plan.program), QStringList{target}))
        return;
    QDesktopServices::openUrl(QUrl(target, QUrl::TolerantMode));
}

} // namespace velkin
