// A folder of a test's own under the system's temporary folder: files put in, contents and
// listings read out, and the whole folder removed at the end, whatever the test left in it
// and whatever modes it gave.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace folder {

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> listing(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file's bytes; none when it cannot be read.
inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Folder {
  public:
    // Open to every user (0755), so that a child that has dropped to another one reaches in.
    explicit Folder(const std::string& prefix = "lptprog") {
        // Appended rather than summed: g++ 12 at link time takes the sum for an overread.
        std::string pattern = std::filesystem::temp_directory_path().string();
        pattern.append("/").append(prefix).append("-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        chmod(path_.c_str(), 0755);
    }
    ~Folder() {
        // Modes that the test took away are given back first, so that nothing stays behind
        // when the tests run without root.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
        }
        std::filesystem::remove_all(path_, error);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return path_; }
    // The path of name in the folder (name may hold subfolders).
    std::string at(const std::string& name) const { return path_ + "/" + name; }

    // Writes the bytes to name, replacing what was there, with the mode given; its path.
    std::string put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
        const std::string file = at(name);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        chmod(file.c_str(), mode);
        return file;
    }
    std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes,
                    mode_t mode = 0644) const {
        return put(name, std::string(bytes.begin(), bytes.end()), mode);
    }
    // A subfolder, and its path.
    std::string make(const std::string& name, mode_t mode = 0755) const {
        const std::string sub = at(name);
        mkdir(sub.c_str(), mode);
        chmod(sub.c_str(), mode);
        return sub;
    }

    std::string contents(const std::string& name) const { return folder::contents(at(name)); }
    std::vector<std::uint8_t> bytes(const std::string& name) const {
        const std::string text = contents(name);
        return {text.begin(), text.end()};
    }
    // The names in the folder, or in a subfolder of it, sorted.
    std::vector<std::string> listing(const std::string& name = "") const {
        return folder::listing(name.empty() ? path_ : at(name));
    }

  private:
    std::string path_;
};

}  // namespace folder
