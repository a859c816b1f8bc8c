#pragma once

#include <string>

#include "quib/settings.h"

namespace vokla {

/// Keeps the settings root published and the log open. Both belong to the process and last while any service does.
class log_context {
public:
    log_context(const std::string& user_id, int hive, const std::string& settings_path);
    log_context(const log_context&) = delete;
    log_context& operator=(const log_context&) = delete;
    ~log_context();

private:
    quib::settings::root_handle root_;
};

}  // namespace vokla
