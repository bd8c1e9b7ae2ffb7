// A file system for tests whose writes fail as the system's do (-1 with `error` in errno)
// whenever `failWhen` says so for the file's path and the data written; every other call goes
// to the default file system. Header only, usable from any module's tests.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shared/store/file.h"

namespace store::test {

class FailingFileSystem : public FileSystem {
  public:
    // Empty: nothing fails.
    std::function<bool(const std::string& path, std::string_view data)> failWhen;
    int error = 0;

    std::unique_ptr<File> Open(const std::string& path, Mode mode) override {
        std::unique_ptr<File> inner = DefaultFileSystem()->Open(path, mode);
        if (!inner)
            return nullptr;
        return std::make_unique<FailingFile>(std::move(inner), this, path);
    }

    // Conditions for `failWhen`.
    static auto PathEndsWith(std::string suffix) {
        return [suffix](const std::string& path, std::string_view) {
            return path.size() >= suffix.size() &&
                   path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
    }
    static auto DataHolds(std::string part) {
        return [part](const std::string&, std::string_view data) {
            return data.find(part) != std::string_view::npos;
        };
    }

  private:
    class FailingFile : public File {
      public:
        FailingFile(std::unique_ptr<File> inner, FailingFileSystem* fs, std::string path)
            : inner_(std::move(inner)), fs_(fs), path_(std::move(path)) {}
        int64_t ReadAt(int64_t offset, void* data, size_t length) override {
            return inner_->ReadAt(offset, data, length);
        }
        int64_t WriteAt(int64_t offset, const void* data, size_t length) override {
            const std::string_view written(static_cast<const char*>(data), length);
            if (fs_->failWhen && fs_->failWhen(path_, written)) {
                errno = fs_->error;
                return -1;
            }
            return inner_->WriteAt(offset, data, length);
        }
        int64_t Size() override { return inner_->Size(); }

      private:
        std::unique_ptr<File> inner_;
        FailingFileSystem* fs_;
        std::string path_;
    };
};

}  // namespace store::test
