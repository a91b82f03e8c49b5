/*
 * Runs edits through the shared settings editor and folder registry, turning their TEditResult
 * into the control's TControlResult.
 */
#include "agent/cli/settings_rules.h"

#include "app/settings_editor.h"
#include "common/trim.h"

namespace talvesso {

TControlResult ToControlResult(const TEditResult& result) { return {result.Ok, result.Message}; }

TControlResult SetSetting(TSettingsEditor& editor, const std::string& key,
                          const std::string& value) {
  // Only while no name is stored does "name" go through the dialog's check and store. Later
  // namings, and every other key, go through Set.
  if (key == "name" && editor.DialogValues().Name.empty()) {
    TDialogSettings values = editor.DialogValues();
    values.Name = value;
    const TEditResult checked = editor.CheckDialog(values);
    if (!checked.Ok) return ToControlResult(checked);
    editor.StoreDialog(values);
    return ToControlResult(checked);
  }
  return ToControlResult(editor.Set(key, value));
}

TControlFolder ToControlFolder(const TFolderRecord& row) {
  // InUse holds only when Use is exactly 1, while Adult and Searchable take any non-zero value.
  return {.Name = row.Name,
          .Path = row.Path,
          .InUse = row.Use == 1,
          .Adult = row.Adult != 0,
          .Searchable = row.Search != 0,
          .Bytes = row.Size};
}

// Bytes is not carried into the entry.
TFolderEntry ToEntry(const TControlFolder& folder) {
  return {.Name = folder.Name,
          .Path = folder.Path,
          .InUse = folder.InUse,
          .Adult = folder.Adult,
          .Searchable = folder.Searchable};
}

TControlResult AddFolder(TFolderRegistry& registry, const TControlFolder& folder) {
  return ToControlResult(registry.Add(ToEntry(folder)));
}

TControlResult ChangeFolder(TFolderRegistry& registry, const std::string& name,
                            const TControlFolder& folder) {
  TEditResult refusal;
  // Find returns a negative number when nothing matches and fills `refusal`, which then becomes
  // the answer.
  const int32_t pno = registry.Find(name, &refusal);
  if (pno < 0) return ToControlResult(refusal);
  return ToControlResult(registry.Change(pno, ToEntry(folder)));
}

TControlResult RemoveFolder(TFolderRegistry& registry, const std::string& name) {
  TEditResult refusal;
  const int32_t pno = registry.Find(name, &refusal);
  if (pno < 0) return ToControlResult(refusal);
  return ToControlResult(registry.Remove(pno));
}

}  // namespace talvesso
