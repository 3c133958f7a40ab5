// An ordinary account made with useradd for one test process and removed
// again at its end, so that tests of root in another account's folders have a
// real account with its own groups. Only root can make one; Made() says
// whether it is there.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

class TestAccount {
 public:
  // `stem` names the test; the process id keeps parallel tests apart.
  explicit TestAccount(const std::string& stem) {
    name_ = stem + "-" + std::to_string(getpid());
    if (geteuid() != 0) return;
    // useradd gives up while another one holds the account files: try again.
    for (int attempt = 0; attempt < 20 && getpwnam(name_.c_str()) == nullptr; ++attempt) {
      Run("useradd --no-create-home --shell /usr/sbin/nologin --user-group " + name_);
      if (getpwnam(name_.c_str()) == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    const passwd* account = getpwnam(name_.c_str());
    if (account == nullptr) return;
    uid_ = account->pw_uid;
    gid_ = account->pw_gid;
    made_ = true;
  }
  ~TestAccount() {
    if (!made_) return;
    for (int attempt = 0; attempt < 20 && getpwnam(name_.c_str()) != nullptr; ++attempt) {
      Run("userdel " + name_);
      if (getpwnam(name_.c_str()) != nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  bool Made() const { return made_; }
  const std::string& Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

 private:
  static void Run(const std::string& command) {
    int ignored = std::system((command + " >/dev/null 2>&1").c_str());
    (void)ignored;
  }

  std::string name_;
  bool made_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};
