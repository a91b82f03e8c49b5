/*
 * Checks each setting against one set of rules and stores it, whether it arrives as a key with
 * text (Set) or as the dialog's values (DialogValues, CheckDialog, then StoreDialog). Values of
 * the settings record go through StoreRecord: the change is made in TSettings, the row is saved
 * whole, then the change listeners hear the key. Registry values go through WriteRegistry, which
 * tells the listeners only after a write that succeeded. Every port passes CheckPortValue, which
 * may replace it with the port actually bound. Registry values are parsed on reading with the same
 * rules as on writing, and anything unparsable reads as 0.
 */
#include "app/settings_editor.h"

#include <algorithm>
#include <charconv>

#include "app/edit_texts.h"
#include "app/registry_values.h"
#include "app/settings_row.h"
#include "common/trim.h"
#include "fileserver/port_check.h"
#include "portmap/upnp_choice.h"

namespace talvesso {

namespace {

// Seven digits could reach 9999999, so ParseUploadLimit also compares against this bound; 4194304
// is refused.
constexpr uint32_t kMaxUploadLimitKBps = 4194303;  // the limit in bytes still fits 32 bits

// A whole decimal number of at most `maxDigits` digits, nothing else.
bool ParseDigits(const std::string& text, size_t maxDigits, int64_t& value) {
  // An empty text is refused here, so callers that treat empty as 0 must test for it first, as the
  // port branch of Set does.
  if (text.empty() || text.size() > maxDigits) return false;
  // Signs, blanks and decimal points are refused, but leading zeros are not: "08080" with five
  // digits gives 8080.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  value = 0;
  // At most a few digits reach this call, so the value always fits int64_t and from_chars cannot
  // fail.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

// On a refused text `on` keeps whatever the caller had in it.
bool ParseSwitch(const std::string& text, bool& on) {
  std::string lower = text;
  // Only ASCII letters are lowered, so "On" and "TRUE" match while other bytes stay as they are.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (lower == "1" || lower == "on" || lower == "yes" || lower == "true") {
    on = true;
    return true;
  }
  if (lower == "0" || lower == "off" || lower == "no" || lower == "false") {
    on = false;
    return true;
  }
  return false;
}

// The cast to unsigned char lets bytes from 0x80 upward, such as those of UTF-8 letters, pass,
// while tab, line breaks and DEL are caught.
bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Callers pass the text after TrimBlanks, so a name of blanks only reaches here empty and is
// refused as missing.
TEditResult CheckName(const std::string& name) {
  if (name.empty()) return TEditResult::Refused(edit_text::kNameRequired, "name");
  // One line of text: a line break would split the name wherever it is written out.
  if (HasControlCharacter(name)) return TEditResult::Refused(edit_text::kBadCharacters, "name");
  return {};
}

// Writes the same "1"/"0" that ParseSwitch accepts, so a value read back from Values can be handed
// to Set unchanged.
const char* SwitchText(bool on) { return on ? "1" : "0"; }

// kB/s as text: whole digits within the range the pacer can hold; 0 is no limit.
bool ParseUploadLimit(const std::string& text, int64_t& number) {
  return ParseDigits(text, 7, number) && number <= kMaxUploadLimitKBps;
}

}  // namespace

// Without a check handed in, the file server's own check is wrapped, so CheckPort_ is never empty
// when CheckPortValue calls it.
TSettingsEditor::TSettingsEditor(TSettings& settings, TSettingsRow& row, TRegistryValues& registry,
                                 TPortCheck checkPort)
    : Settings_(settings), Row_(row), Registry_(registry), CheckPort_(std::move(checkPort)) {
  if (!CheckPort_) CheckPort_ = [](int32_t port, std::string* error) {
    return static_cast<int32_t>(talvesso::CheckPort(port, error));
  };
}

// Built once, on the first call. Values returns a std::map sorted by key, so a listing that wants
// this order walks Keys and looks each key up.
const std::vector<std::string>& TSettingsEditor::Keys() {
  static const std::vector<std::string> keys = {
      "name",        "port", "max-connections", "auto-port",   "auto-login", "auto-share",
      "popup-close", "upnp", "upload-limit",    "upload-auto", "web-port"};
  return keys;
}

TEditResult TSettingsEditor::CheckPortValue(int32_t& port) const {
  // Negative ports are treated like 0: the system chooses.
  if (port < 1) port = 0;
  // The running listener's own port is not taken by someone else.
  if (port > 0 && ListeningPort_ && ListeningPort_() == port) return {};
  std::string error;
  const int32_t bound = CheckPort_(port, &error);
  // A refusal carries the check's own error text, or the general text when the check left it
  // empty.
  if (bound < 0)
    return TEditResult::Refused(error.empty() ? edit_text::kPortUnusable : error, "port");
  // With 0 typed and the system choosing, for example, 49152, the port becomes 49152 and the
  // result is accepted with a message that names 49152.
  if (bound != port) {
    port = bound;
    return TEditResult::Accepted(std::string(edit_text::kPortAutoSetPrefix) +
                                     std::to_string(bound) + edit_text::kPortAutoSetSuffix,
                                 "port");
  }
  return {};
}

TEditResult TSettingsEditor::Set(const std::string& key, const std::string& valueText) {
  // All keys see the trimmed text, so " 50 " counts as "50".
  const std::string text = TrimBlanks(valueText);
  bool on = false;
  int64_t number = 0;

  if (key == "name") {
    TEditResult checked = CheckName(text);
    if (!checked.Ok) return checked;
    StoreRecord([&](TServerConfig& c) { c.Name = text; }, key);
    return {};
  }
  if (key == "port") {
    // The dialog's box holds at most five digits; empty is 0.
    if (!text.empty() && !ParseDigits(text, 5, number))
      return TEditResult::Refused(edit_text::kPortNotNumber, key);
    // Five digits fit int32_t, and an empty text leaves `number` at its initial 0.
    int32_t port = static_cast<int32_t>(number);
    TEditResult checked = CheckPortValue(port);
    if (!checked.Ok) return checked;
    StoreRecord([&](TServerConfig& c) { c.Port = port; }, key);
    // Returns `checked` rather than an empty result, so the message about an automatically chosen
    // port reaches the caller.
    return checked;
  }
  if (key == "max-connections") {
    // Three digits let "050" through as 50; the range 1 to 50 is checked after parsing.
    if (!ParseDigits(text, 3, number) || number < 1 || number > 50)
      return TEditResult::Refused(edit_text::kMaxConnRange, key);
    StoreRecord([&](TServerConfig& c) { c.MaxConn = static_cast<int32_t>(number); }, key);
    return {};
  }
  if (key == "popup-close") {
    if (!ParseDigits(text, 1, number) || number < 2 || number > 5)
      return TEditResult::Refused(edit_text::kPopupCloseRange, key);
    StoreRecord([&](TServerConfig& c) { c.PopupClose = static_cast<int32_t>(number); }, key);
    return {};
  }
  if (key == "auto-port" || key == "auto-login" || key == "auto-share" || key == "upnp" ||
      key == "upload-auto") {
    if (!ParseSwitch(text, on)) return TEditResult::Refused(edit_text::kSwitchValue, key);
    // These two switches live in the registry, not in the record, so they do not save the row.
    if (key == "upnp") return WriteRegistry(kUpnpValueName, SwitchText(on), key);
    if (key == "upload-auto") return WriteRegistry(kUploadAutoValueName, SwitchText(on), key);
    const int32_t flag = on ? 1 : 0;
    // The lambda runs once for the switch that is in the record and sets only the field named by
    // `key`.
    StoreRecord(
        [&](TServerConfig& c) {
          if (key == "auto-port") c.AutoPort = flag;
          if (key == "auto-login") c.AutoLogin = flag;
          if (key == "auto-share") c.AutoShare = flag;
        },
        key);
    return {};
  }
  if (key == "upload-limit") {
    if (!ParseUploadLimit(text, number))
      return TEditResult::Refused(edit_text::kUploadLimitRange, key);
    // Stored in canonical form: "0012" is written as "12".
    return WriteRegistry(kUploadLimitValueName, std::to_string(number), key);
  }
  if (key == "web-port") {
    // 0 passes and is stored, which reads back as not set.
    if (!ParseDigits(text, 5, number) || number > 65535)
      return TEditResult::Refused(edit_text::kWebPortRange, key);
    return WriteRegistry(kWebPortValueName, std::to_string(number), key);
  }
  // The refusal text ends with the unknown key itself.
  return TEditResult::Refused(edit_text::kUnknownSetting + key, key);
}

std::map<std::string, std::string> TSettingsEditor::Values() const {
  // One snapshot, so the record's fields belong to the same state; the registry values are read
  // fresh on each call.
  const TServerConfig c = Settings_.Snapshot();
  return {
      {"name", c.Name},
      {"port", std::to_string(c.Port)},
      {"max-connections", std::to_string(c.MaxConn)},
      {"auto-port", SwitchText(c.AutoPort > 0)},
      {"auto-login", SwitchText(c.AutoLogin > 0)},
      {"auto-share", SwitchText(c.AutoShare > 0)},
      {"popup-close", std::to_string(c.PopupClose)},
      {"upnp", SwitchText(UpnpAllowed())},
      {"upload-limit", std::to_string(UploadLimitKBps())},
      {"upload-auto", SwitchText(UploadAutomatic())},
      {"web-port", std::to_string(WebPort())},
  };
}

TDialogSettings TSettingsEditor::DialogValues() const {
  const TServerConfig c = Settings_.Snapshot();
  TDialogSettings values;
  // The registry values are filled in even when the record is still empty.
  values.Upnp = UpnpAllowed();
  values.UploadLimit = std::to_string(UploadLimitKBps());
  values.UploadAuto = UploadAutomatic();
  // No server name yet: empty boxes and all switches on.
  if (TrimBlanks(c.Name).empty()) return values;
  values.Name = c.Name;
  values.Port = c.Port;
  values.MaxConn = c.MaxConn;
  values.PopupClose = c.PopupClose;
  values.AutoPort = c.AutoPort > 0;
  values.AutoLogin = c.AutoLogin > 0;
  values.AutoShare = c.AutoShare > 0;
  return values;
}

// Changes `values` in place, trimming the name, rewriting the limit canonically and setting the
// port that was bound, so StoreDialog must receive the same object afterwards. The first refusal
// returns before any later check, so a bad name never binds a port.
TEditResult TSettingsEditor::CheckDialog(TDialogSettings& values) const {
  values.Name = TrimBlanks(values.Name);
  TEditResult checked = CheckName(values.Name);
  if (!checked.Ok) return checked;
  int64_t limit = 0;
  if (!ParseUploadLimit(TrimBlanks(values.UploadLimit), limit))
    return TEditResult::Refused(edit_text::kUploadLimitRange, "upload-limit");
  values.UploadLimit = std::to_string(limit);
  // The port is checked whether or not the automatic port is on.
  return CheckPortValue(values.Port);
}

void TSettingsEditor::StoreDialog(const TDialogSettings& values) {
  // These registry writes ignore a failed write and do not call Changed; listeners hear only the
  // single "dialog" key from StoreRecord.
  Registry_.Write(kUpnpValueName, SwitchText(values.Upnp));
  Registry_.Write(kUploadAutoValueName, SwitchText(values.UploadAuto));
  // Only a limit that passes the check is written; anything else keeps the stored one.
  int64_t limit = 0;
  if (ParseUploadLimit(TrimBlanks(values.UploadLimit), limit))
    Registry_.Write(kUploadLimitValueName, std::to_string(limit));
  // The save writes the whole row, whichever fields changed.
  StoreRecord(
      [&](TServerConfig& c) {
        c.Name = TrimBlanks(values.Name);
        c.Port = values.Port;
        c.MaxConn = values.MaxConn;
        c.PopupClose = values.PopupClose;
        c.AutoPort = values.AutoPort ? 1 : 0;
        c.AutoLogin = values.AutoLogin ? 1 : 0;
        c.AutoShare = values.AutoShare ? 1 : 0;
      },
      "dialog");
}

bool TSettingsEditor::UpnpAllowed() const {
  // Reads the value fresh from the registry on every call.
  return SwitchOnUnlessOff(Registry_.Read(kUpnpValueName));
}

bool TSettingsEditor::UploadAutomatic() const {
  return SwitchOnUnlessOff(Registry_.Read(kUploadAutoValueName));
}

uint32_t TSettingsEditor::UploadLimitKBps() const {
  int64_t number = 0;
  const auto value = Registry_.Read(kUploadLimitValueName);
  // A missing value, text that is not digits, or a value above the maximum all read as 0, no
  // limit: "5000000" gives 0.
  if (!value || !ParseUploadLimit(TrimBlanks(*value), number)) return 0;
  return static_cast<uint32_t>(number);
}

int32_t TSettingsEditor::WebPort() const {
  int64_t number = 0;
  const auto value = Registry_.Read(kWebPortValueName);
  // Same rules as the web-port branch of Set, so only a value Set would accept reads back as
  // non-zero.
  if (!value || !ParseDigits(TrimBlanks(*value), 5, number) || number > 65535) return 0;
  return static_cast<int32_t>(number);
}

void TSettingsEditor::StoreRecord(const std::function<void(TServerConfig&)>& change,
                                  const std::string& key) {
  // The row is saved from a new snapshot taken after the update, and listeners run only after the
  // save, so they see the stored state.
  Settings_.Update(change);
  Row_.Save(Settings_.Snapshot());
  Changed(key);
}

TEditResult TSettingsEditor::WriteRegistry(const std::string& name, const std::string& value,
                                           const std::string& key) {
  // A failed write is refused and the listeners are not told.
  if (!Registry_.Write(name, value)) return TEditResult::Refused(edit_text::kRegistryUnwritable, key);
  Changed(key);
  return {};
}

void TSettingsEditor::Changed(const std::string& key) {
  // Listeners run in the order they were added, on the thread that made the change.
  for (const auto& listener : Listeners_) listener(key);
}

}  // namespace talvesso
