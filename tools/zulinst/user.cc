// The `user` command: one user of an installation set up, run as root or by
// that user. The user's terminal folder is made as `terminal` makes it and
// given to the user; the session's variables go into ~/.qorventa-profile,
// which one line added to ~/.profile reads at each login. The user's own
// files are read without following a link at their names, and written
// whole with the owner and mode they had, so a user cannot lead root into
// reading or writing a file of someone else's.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/session.h"
#include "config/settings.h"
#include "core/cp850.h"
#include "core/text.h"
#include "platform/os/replace_file.h"
#include "tools/zulinst/host.h"
#include "tools/zulinst/installer.h"

namespace zul::zulinst {
namespace {

// The line ~/.profile and ~/.bashrc read the session's file with; the
// file's absence (removed by hand) leaves a shell as it was.
constexpr char kProfileLine[] =
    "if [ -r \"$HOME/.qorventa-profile\" ]; then . \"$HOME/.qorventa-profile\"; fi";

// How every session file zulinst writes begins: one that does not is the
// user's own, and is kept.
constexpr char kSnippetMark[] = "# The suite's session, written by zulinst user";

// The user's login shell is bash: its interactive shells that are no
// login (a browser's terminal) read ~/.bashrc and not ~/.profile.
bool LoginShellIsBash(const std::string& name) {
  const passwd* pw = ::getpwnam(name.c_str());
  if (pw == nullptr || pw->pw_shell == nullptr) return false;
  const std::string shell = pw->pw_shell;
  return shell == "bash" || shell.ends_with("/bash");
}

// The value `export NAME=VALUE` gives NAME in a session file, as written
// (a shell word); false when no line sets it.
bool Exported(const std::string& text, const std::string& name, std::string* value) {
  const std::string start = "export " + name + "=";
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.starts_with(start)) {
      *value = line.substr(start.size());
      return true;
    }
    at = end + 1;
  }
  return false;
}

// What a new session file changes of an old one, variable by variable:
// "ZULTMP '/home/a/T2/' (was '/home/a/T1/'), LANG 'ca_ES.UTF-8' (was not set)".
std::string SessionChanges(const std::string& old, const std::string& now) {
  std::string told;
  using namespace std::string_view_literals;
  for (const std::string_view name : {"ZULROOT"sv, "ZULEXE"sv, "ZULTMP"sv, "LANG"sv}) {
    std::string was, is;
    const bool had = Exported(old, std::string(name), &was),
               has = Exported(now, std::string(name), &is);
    if (had == has && was == is) continue;
    told += (told.empty() ? "" : ", ") + std::string(name) + " " +
            (has ? is : std::string("removed")) + " (was " + (had ? was : "not set") + ")";
  }
  return told.empty() ? "written as zulinst writes it now" : told;
}

// A locale's name as the C library matches it: its codeset without case,
// "-" or "_" (ca_ES.UTF-8 is ca_ES.utf8).
std::string LocaleKey(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return name;
  const size_t at = name.find('@', dot);
  std::string codeset;
  for (const char c :
       name.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1)) {
    if (c != '-' && c != '_')
      codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name.substr(0, dot) + "." + codeset + (at == std::string::npos ? "" : name.substr(at));
}

bool IsUtf8Locale(const std::string& name) {
  const std::string key = LocaleKey(name);
  const size_t dot = key.find('.');
  return dot != std::string::npos && key.compare(dot + 1, 4, "utf8") == 0;
}

// The locales the system has, as `locale -a` lists them; false when it
// cannot be asked.
bool SystemLocales(Env& env, std::vector<std::string>* locales) {
  std::string output;
  for (const char* program : {"/usr/bin/locale", "/bin/locale"}) {
    if (!env.Exists(program)) continue;
    if (env.RunProcessOutput({program, "-a"}, &output) != 0) return false;
    for (size_t at = 0; at < output.size();) {
      const size_t end = std::min(output.find('\n', at), output.size());
      const std::string name(Trim(std::string_view(output).substr(at, end - at)));
      if (!name.empty()) locales->push_back(name);
      at = end + 1;
    }
    return true;
  }
  return false;
}

// The UTF-8 locales of `locales`, the language's own first (ca_ES for
// CAT, es_ES for SPA, gl_ES for GLG, oc_FR for OCI), then the suite's
// other languages', then the rest; as a list for a message.
std::string Utf8Locales(const std::vector<std::string>& locales, const std::string& language) {
  const std::string own = language == "SPA"   ? "es_ES"
                          : language == "GLG" ? "gl_ES"
                          : language == "OCI" ? "oc_FR"
                                              : "ca_ES";
  const auto rank = [&](const std::string& name) {
    if (name.starts_with(own)) return 0;
    for (const char* other : {"ca_", "es_", "gl_", "oc_"}) {
      if (name.starts_with(other)) return 1;
    }
    return 2;
  };
  std::vector<std::string> found;
  for (const std::string& name : locales) {
    if (IsUtf8Locale(name)) found.push_back(name);
  }
  std::stable_sort(found.begin(), found.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  std::string list;
  for (const std::string& name : found) list += (list.empty() ? "" : ", ") + ShowControls(name);
  return list;
}

// The locale a login gets from the system, as Debian's logins (login, su
// -, ssh) take it from /etc/default/locale: LC_ALL, else LANG; "" when it
// sets neither.
std::string SystemLoginLocale() {
  FILE* file = std::fopen("/etc/default/locale", "re");
  if (file == nullptr) return "";
  std::string lang, all;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(Trim(std::string_view(line).substr(0, std::strcspn(line, "\r\n"))));
    if (text.starts_with("export ")) text = text.substr(7);
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string value = text.substr(equals + 1);
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    if (text.compare(0, equals, "LANG") == 0) lang = value;
    if (text.compare(0, equals, "LC_ALL") == 0) all = value;
  }
  std::fclose(file);
  return all.empty() ? lang : all;
}

// The group an installation root is shared through: the group of its data
// files' folder, setgid and writable by it, as zulinst root --group leaves
// it (or of the root itself, as zulinst left it before); false when it is
// not shared. A root this user may not enter, closed to all but its
// group, is its group's: a member whose session lacks the group meets it.
bool SharedGroup(const std::string& host_root, gid_t* gid, std::string* name) {
  const auto named = [&](gid_t group) {
    *gid = group;
    *name = GroupNameOf(group);
    return true;
  };
  const Fd root(::open(host_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.ok()) {
    struct stat st;
    return errno == EACCES && ::lstat(host_root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & (S_IXGRP | S_IRWXO)) == S_IXGRP && named(st.st_gid);
  }
  const auto shared = [&](int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_ISGID) == 0 || (st.st_mode & S_IWGRP) == 0)
      return false;
    return named(st.st_gid);
  };
  const Fd data(::openat(root.get(), "DADES", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return (data.ok() && shared(data.get())) || shared(root.get());
}

// No umask is set: the programs give every file they make in the group's
// folders the group's rights whatever the umask (shared_folder.h), and a
// login's umask 002 would open to a group every file the user makes
// anywhere else as well.
// Read once a shell: bash's login shell reads ~/.bashrc through Debian's
// ~/.profile before ~/.profile's own line reads this file, and the mark
// is no exported variable, so a shell started from another reads it anew.
// `lang` is a shell word already ("" for none).
std::string ProfileSnippet(const std::string& root, const std::string& terminal,
                           const std::string& lang) {
  return std::string(kSnippetMark) +
         ", read by ~/.profile at each login\n"
         "# and by ~/.bashrc in other interactive shells, once a shell.\n"
         "[ -z \"${zul_session_read-}\" ] || return 0\n"
         "zul_session_read=1\n"
         "export ZULROOT=" +
         ShellWord(root + "/") + "\nexport ZULEXE=" + ShellWord(root + "/BIN/") +
         "\nexport ZULTMP=" + ShellWord(terminal + "/") + "\n" +
         (lang.empty() ? "" : "export LANG=" + lang + "\n");
}

}  // namespace

bool Installer::ReadNoFollow(const std::string& path, std::string* bytes, struct stat* st) {
  const Fd fd(::open(env_.HostPath(path).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) return false;
  if (::fstat(fd.get(), st) != 0) return false;
  if (!S_ISREG(st->st_mode) || st->st_size > kMaxShippedFileBytes) {
    errno = S_ISREG(st->st_mode) ? EFBIG : EINVAL;
    return false;
  }
  bytes->clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<size_t>(got));
    if (bytes->size() > static_cast<size_t>(kMaxShippedFileBytes)) {
      errno = EFBIG;
      return false;
    }
  }
}

bool Installer::AddProfileLine(const std::string& home, const char* name, const Owner* owner) {
  const std::string profile = home + "/" + name;
  const std::string shown = Utf8(profile);
  const bool bashrc = std::string(name) == ".bashrc";
  std::string old;
  struct stat st = {};
  // Read without following a link at its name: the user may put one there
  // to a file only root may read, which would then land in the new copy.
  const bool existed = ReadNoFollow(profile, &old, &st);
  if (!existed && errno != ENOENT) {
    if (errno == ELOOP || errno == EINVAL) {
      return Fail(profile + ": not a plain file (a link?); zulinst writes no file through a " +
                  "link: add this line to it yourself: " + kProfileLine);
    }
    return Fail(profile + ": cannot be read: " + std::strerror(errno));
  }
  if (existed) {
    size_t start = 0;
    while (start < old.size()) {
      size_t end = old.find('\n', start);
      if (end == std::string::npos) end = old.size();
      std::string line = old.substr(start, end - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.find_first_not_of(' ') != std::string::npos &&
          line.substr(line.find_first_not_of(' ')) == kProfileLine) {
        Say("kept " + shown + " (reads ~/.qorventa-profile already)");
        return true;
      }
      start = end + 1;
    }
  }
  std::string text = old;
  if (!text.empty() && text.back() != '\n') text += '\n';
  if (!text.empty()) text += '\n';
  text += std::string("# The suite's session (zulinst user)\n") + kProfileLine + "\n";
  std::string reason;
  if (!ReplaceFile(env_, profile, text, &reason))
    return Fail(profile + ": cannot be written: " + reason);
  // The new copy gets the old one's owner and mode, a new file the user's.
  Owner keep = owner != nullptr ? *owner : Owner{static_cast<uid_t>(-1), 0, "its user"};
  if (existed && owner != nullptr) {
    keep.uid = st.st_uid;
    keep.gid = st.st_gid;
  }
  if (!GiveFile(profile, profile, keep, existed ? (st.st_mode & 07777) : 0644)) return false;
  Say(std::string(existed ? "updated " : "created ") + shown + ": " +
      (bashrc ? "bash's interactive shells that are no login (a browser's terminal) read "
                "~/.qorventa-profile too"
              : "it reads ~/.qorventa-profile at each login"));
  return true;
}

bool Installer::FindUser(const std::string& name, bool as_root, Owner* owner, std::string* home) {
  const passwd* pw = ::getpwnam(name.c_str());
  if (pw == nullptr) return Fail("\"" + name + "\": no such user");
  // Each look-up answers in the same static storage: kept at once.
  *owner = Owner{pw->pw_uid, pw->pw_gid, pw->pw_name};
  const std::string host_home = pw->pw_dir;
  if (!as_root && owner->uid != ::geteuid()) {
    return Fail("zulinst user " + owner->name +
                ": only root sets up a user other than the one running it; run it as root");
  }
  if (!Utf8ToCp850(host_home, home) || host_home.empty() || host_home[0] != '/') {
    return Fail(owner->name + "'s home folder \"" + host_home + "\" cannot be used");
  }
  while (home->size() > 1 && home->back() == '/') home->pop_back();
  if (!env_.IsDirectory(*home)) {
    return Fail(*home + "/: " + owner->name + "'s home folder does not exist; make it " +
                owner->name + "'s first (mkdir, chown), or give " + owner->name +
                " another (usermod -d)");
  }
  return true;
}

bool Installer::MakeUserTerminal(const Options& options, const Owner& owner,
                                 const std::string& home, bool as_root) {
  const std::string& dir = options.dir;
  std::string reason;
  if (!CheckDevice(env_, options, &reason)) {
    return FailHost(reason);
  }
  struct stat st;
  if (::lstat(env_.HostPath(dir).c_str(), &st) == 0 && st.st_uid != owner.uid) {
    const passwd* other = ::getpwuid(st.st_uid);
    return Fail(dir + "/: belongs to " + (other != nullptr ? other->pw_name : "another user") +
                ", not " + owner.name +
                "; a terminal's work folder must be its user's own: choose another folder");
  }
  // The folders made for it in the user's home are the user's, given as
  // each is made; those made elsewhere stay root's, as around any terminal
  // folder.
  const std::string host_prefix = env_.HostPath(home) + "/";
  const Fd fd = OpenFolder(dir, [&](int made, const std::string& host) {
    if (!as_root || !host.starts_with(host_prefix)) return true;
    if (::fchown(made, owner.uid, owner.gid) == 0) return true;
    return FailHost(host + "/: cannot be given to " + owner.name + ": " + std::strerror(errno));
  });
  if (!fd.ok() || !GiveFolder(fd.get(), dir, owner, true)) return false;
  return FillTerminal(options, fd.get(), as_root ? &owner : nullptr);
}

bool Installer::WriteProfileSnippet(const std::string& snippet, const std::string& text,
                                    const Owner& owner, bool as_root) {
  const Owner given = as_root ? owner : Owner{static_cast<uid_t>(-1), 0, owner.name};
  std::string old;
  struct stat kept;
  if (ReadNoFollow(snippet, &old, &kept)) {
    if (old == text) {
      Say("kept " + Utf8(snippet) + " (already there)");
      return true;
    }
    // One the user wrote is the user's; one zulinst wrote is zulinst's to
    // bring up to date, whole.
    if (!old.starts_with(kSnippetMark)) {
      Say("kept " + Utf8(snippet) +
          " (already there, but not written by zulinst: it stays as it is); remove it and run "
          "zulinst user again to have zulinst write it");
      return true;
    }
    std::string reason;
    if (!ReplaceFile(env_, snippet, text, &reason))
      return Fail(snippet + ": cannot be written: " + reason);
    if (!GiveFile(snippet, snippet, given, 0644)) return false;
    Say("changed " + Utf8(snippet) + ": " + SessionChanges(old, text));
    return true;
  }
  if (errno != ENOENT) {
    return Fail(snippet + ": not a plain file (a link?) or unreadable (" + std::strerror(errno) +
                "); zulinst writes no file through a link: remove it and run zulinst user again");
  }
  return WriteNew(snippet, text) && GiveFile(snippet, snippet, given, 0644);
}

void Installer::NoteBashLogin(const std::string& home) {
  // bash at login reads the first of these it finds instead of ~/.profile.
  for (const char* name : {"/.bash_profile", "/.bash_login"}) {
    std::string first;
    struct stat found;
    const std::string path = home + name;
    if (::lstat(env_.HostPath(path).c_str(), &found) != 0) continue;
    if (S_ISLNK(found.st_mode)) {
      Say("note: bash reads " + Utf8(path) +
          " at login instead of ~/.profile; it is a link, which zulinst does not follow: make "
          "sure what it leads to reads ~/.profile");
    } else if (ReadNoFollow(path, &first, &found) && first.find(".profile") == std::string::npos) {
      Say("note: bash reads " + Utf8(path) +
          " at login instead of ~/.profile: add to it . ~/.profile");
    }
    break;
  }
}

bool Installer::CheckUserRoot(const Options& options, const Owner& owner,
                              const std::string& group_name) {
  // A mistyped root would be written into the session and met at the
  // user's first start: an installation root holds the Nuri.ini zulinst
  // root made.
  struct stat st;
  const std::string settings = env_.HostPath(options.root + "/Nuri.ini");
  // One this user may not look into is the way's to tell (below): a root
  // closed to all but its group, to a session that lacks the group.
  if (::stat(settings.c_str(), &st) != 0 ? errno != EACCES : !S_ISREG(st.st_mode)) {
    return FailHost("--root " + Utf8(options.root) +
                    ": not an installation root (no Nuri.ini there); name the folder zulinst "
                    "root made, or make it first with zulinst root " +
                    ShellWord(Utf8(options.root)));
  }
  const Passer user{owner.name, false, owner.uid, LoginGroupsOf(owner.name, owner.gid)};
  for (const std::string& path : {options.root, options.dir}) {
    std::string folder, why;
    const std::string host = env_.HostPath(path);
    // The terminal folder is the user's own once made: the way to it counts.
    const std::string way = path == options.dir ? host.substr(0, host.rfind('/')) : host;
    if (!ClosedFolder(way.empty() ? "/" : way, user, &folder, &why)) continue;
    const bool member = group_name.empty() || std::find(user.groups.begin(), user.groups.end(),
                                                        shared_gid_) != user.groups.end();
    return FailHost(owner.name + " cannot reach " +
                    (path == options.root ? "the installation " : "the terminal folder ") +
                    Utf8(path) + ": " + why +
                    (member ? "; let " + owner.name + " through (chmod o+x " + ShellWord(folder) +
                                  ", or give the folder to a group " + owner.name +
                                  " is in), or choose another folder"
                            : "; " + owner.name + " is not in the group " + group_name +
                                  ", which shares the installation: as root, usermod -aG " +
                                  group_name + " " + owner.name));
  }
  return true;
}

bool Installer::CheckLocale(const Options& options, const std::string& language, std::string* lang,
                            std::string* note) {
  std::vector<std::string> locales;
  const bool listed = SystemLocales(env_, &locales);
  if (!options.locale.empty()) {
    const std::string key = LocaleKey(options.locale);
    if (listed && std::none_of(locales.begin(), locales.end(),
                               [&](const std::string& name) { return LocaleKey(name) == key; })) {
      const std::string utf8 = Utf8Locales(locales, language);
      return FailHost("--locale " + options.locale + ": the system has no such locale (locale -a " +
                      "lists it not); " +
                      (utf8.empty() ? "it has no UTF-8 locale: make one (dpkg-reconfigure locales)"
                                    : "its UTF-8 locales are: " + utf8));
    }
    if (!IsUtf8Locale(options.locale)) {
      *note = "note: --locale " + options.locale +
              " is no UTF-8 locale: the programs draw single frames in it";
    }
    *lang = ShellWord(options.locale);
    return true;
  }
  if (!lang->empty()) return true;  // the session sets one already
  const std::string login = SystemLoginLocale();
  if (IsUtf8Locale(login)) return true;
  const std::string utf8 = Utf8Locales(locales, language);
  *note = "note: " + options.user + "'s login gets no UTF-8 locale (/etc/default/locale sets " +
          (login.empty() ? "none" : login) +
          "), so the programs draw plain frames and show no accents; give one with --locale" +
          (utf8.empty() ? " once the system has one (dpkg-reconfigure locales)"
                        : ": this system has " + utf8);
  return true;
}

int Installer::User(const Options& options) {
  const bool as_root = ::geteuid() == 0;
  Owner owner;
  std::string home;
  if (!FindUser(options.user, as_root, &owner, &home)) return kFailed;
  std::string group_name;
  const bool shared = SharedGroup(env_.HostPath(options.root), &shared_gid_, &group_name);
  if (!shared) group_name.clear();
  if (!CheckUserRoot(options, owner, group_name)) return kFailed;

  const std::string snippet = home + "/.qorventa-profile";
  // The locale asked for, else the one the session set before.
  std::string lang, old;
  struct stat st;
  if (ReadNoFollow(snippet, &old, &st) && old.starts_with(kSnippetMark)) {
    Exported(old, "LANG", &lang);
  }
  std::string language = options.language;
  if (language.empty()) {
    language = FitText(ReadSetting(env_, options.root + "/Nuri.ini", "Usuari", "Idioma"), 3);
  }
  // Told at the end, once nothing can be refused any more.
  std::string locale_note;
  if (!CheckLocale(options, language, &lang, &locale_note)) return kFailed;
  if (!MakeUserTerminal(options, owner, home, as_root)) return kFailed;

  const std::string text = ProfileSnippet(Utf8(options.root), Utf8(options.dir), lang);
  if (!WriteProfileSnippet(snippet, text, owner, as_root)) return kFailed;
  if (!AddProfileLine(home, ".profile", as_root ? &owner : nullptr)) return kFailed;
  struct stat bashrc;
  if ((LoginShellIsBash(owner.name) ||
       ::lstat(env_.HostPath(home + "/.bashrc").c_str(), &bashrc) == 0) &&
      !AddProfileLine(home, ".bashrc", as_root ? &owner : nullptr))
    return kFailed;
  NoteBashLogin(home);

  if (shared) {
    const std::vector<gid_t> groups = LoginGroupsOf(owner.name, owner.gid);
    if (std::find(groups.begin(), groups.end(), shared_gid_) == groups.end()) {
      Say("note: " + owner.name + " is not in the group " + group_name +
          ", which shares the installation; as root: usermod -aG " + group_name + " " + owner.name);
    } else if (!as_root && !InSessionGroup(shared_gid_)) {
      Say("note: " + owner.name + " is in the group " + group_name +
          ", but this session began before: log out and in again, or run newgrp " + group_name);
    }
  }
  if (!locale_note.empty()) Say(locale_note);
  Say("");
  Say(owner.name + " is set up: the next login reads the session from " + Utf8(snippet));
  return kDone;
}

}  // namespace zul::zulinst
