/*
 * Supplies key material to the fuzz targets and converts database files between enciphered pages
 * and a plain image. Both directions take the page size from the image's header and number the
 * pages alike, so an image written under a key reads back under the same key. The small file
 * helpers below carry the bytes.
 */
#include "fuzz/FuzzDatabase.h"

#include "config/Deployment.h"
#include "store/codec/PageCipher.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velkin::fuzz {

KeyMaterial FuzzKeyMaterial() {
    // The built-in template database is keyed under the build's deployment, so the key
    // material comes from the file the build used, as the programs' key blocks do.
    static const KeyMaterial material = [] {
        // Runs once, at the first call. If it throws, the static stays unset and the next call
        // tries again.
        std::string error;
        const auto d = ParseDeployment(ReadFile(VELKIN_DEPLOYMENT_FILE), KeyMaterialRule::Required, error);
        if (!d)
            throw std::runtime_error("deployment file: " + error);
        return KeyMaterial{d->defaultDbPassword, d->dbKeyPassphrase, d->serverKeyPassphrase};
    }();
    return material;
}

std::optional<size_t> ImagePageSize(std::string_view image) {
    if (image.size() < 18)
        return std::nullopt;
    // Two bytes, high one first: 0x10 0x00 is 4096. The value 1 stands for 65536, which two bytes
    // cannot hold.
    const size_t raw = static_cast<uint8_t>(image[16]) << 8 | static_cast<uint8_t>(image[17]);
    const size_t size = raw == 1 ? 65536 : raw;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
    // not.
    if (size < 512 || (size & (size - 1)) != 0)
        return std::nullopt;
    return size;
}

std::optional<std::string> ReadPlainImage(const std::string& path, std::string_view dbKey) {
    const std::string file = ReadFile(path);
    const auto cipher = PageCipher::ForKey(dbKey);
    if (!cipher || file.size() < 32)
        return std::nullopt;
    std::string head(32, '\0');
    // The page size lies inside the enciphered first page, so the start of that page is deciphered
    // alone to learn it before the file can be cut into pages.
    cipher->Decipher(1, reinterpret_cast<const uint8_t*>(file.data()), reinterpret_cast<uint8_t*>(head.data()), 32);
    const auto pageSize = ImagePageSize(head);
    if (!pageSize || file.size() % *pageSize != 0)
        return std::nullopt;
    std::string image(file.size(), '\0');
    // Page numbers start at 1 and go into the cipher: with 4096-byte pages, offset 8192 is page 3.
    for (size_t at = 0; at < file.size(); at += *pageSize)
        if (!cipher->Decipher(static_cast<uint32_t>(at / *pageSize + 1),
                              reinterpret_cast<const uint8_t*>(file.data() + at),
                              reinterpret_cast<uint8_t*>(image.data() + at), *pageSize))
            return std::nullopt;
    return image;
}

bool WriteDatabaseFile(const std::string& path, std::string_view image, std::string_view dbKey) {
    const auto pageSize = ImagePageSize(image);
    const auto cipher = PageCipher::ForKey(dbKey);
    if (!pageSize || image.empty() || image.size() % *pageSize != 0 || !cipher)
        return WriteFile(path, image);
    std::string file(image.size(), '\0');
    for (size_t at = 0; at < image.size(); at += *pageSize)
        cipher->Encipher(static_cast<uint32_t>(at / *pageSize + 1), reinterpret_cast<const uint8_t*>(image.data() + at),
                         reinterpret_cast<uint8_t*>(file.data() + at), *pageSize);
    return WriteFile(path, file);
}

std::filesystem::path ScratchFolder() {
    // With an error code, a missing folder gives false instead of an exception.
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

bool WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty, which ReadPlainImage refuses by its length
    // test.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace velkin::fuzz
