#include "QuorvaleUnlock/onboarding/SetUpProgress.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"

namespace quorvale {

std::string SetUpProgress::encode() const {
  nlohmann::json triggerNames = nlohmann::json::array();
  for (const auto trigger : triggers) triggerNames.push_back(std::string(rawValue(trigger)));
  return nlohmann::json{{"step", std::string(rawValue(step))},
                        {"understood", understood},
                        {"name", name},
                        {"triggers", triggerNames},
                        {"faceAndPasswordSaved", faceAndPasswordSaved}}
      .dump();
}

std::optional<SetUpProgress> SetUpProgress::decode(std::string_view text) {
  if (text.size() > maxFileBytes) return std::nullopt;
  const auto json = parseJson(text, 3);
  if (!json || !json->is_object()) return std::nullopt;
  const auto field = [&](const char* key) -> const nlohmann::json* {
    const auto found = json->find(key);
    return found == json->end() ? nullptr : &*found;
  };
  const auto* step = field("step");
  const auto* understood = field("understood");
  const auto* name = field("name");
  const auto* triggers = field("triggers");
  const auto* saved = field("faceAndPasswordSaved");
  if (!step || !step->is_string() || !understood || !understood->is_boolean() || !name || !name->is_string() ||
      !triggers || !triggers->is_array() || !saved || !saved->is_boolean())
    return std::nullopt;
  SetUpProgress progress;
  const auto parsedStep = unlockOnboardingStepFromRaw(step->get<std::string>());
  if (!parsedStep) return std::nullopt;
  progress.step = *parsedStep;
  progress.understood = understood->get<bool>();
  progress.name = name->get<std::string>();
  // The parser has already refused text that is not UTF-8.
  if (progress.name.size() > maxNameBytes) return std::nullopt;
  progress.triggers.clear();
  for (const auto& item : *triggers) {
    if (!item.is_string()) return std::nullopt;
    const auto trigger = unlockTriggerFromRaw(item.get<std::string>());
    if (!trigger) return std::nullopt;
    progress.triggers.insert(*trigger);
  }
  progress.faceAndPasswordSaved = saved->get<bool>();
  return progress;
}

std::optional<SetUpProgress> SetUpProgressFile::load() const {
  const auto bytes = readWholeFile(path_, SetUpProgress::maxFileBytes);
  if (!bytes) {
    // Something that is not a plain file of ours stays where it is, and is not read.
    if (bytes.error().code != ENOENT)
      std::fprintf(stderr, "quorvale-unlock: the set-up\u2019s progress couldn\u2019t be read; it begins again\n");
    return std::nullopt;
  }
  auto progress = SetUpProgress::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!progress) clear();
  return progress;
}

void SetUpProgressFile::save(const SetUpProgress& progress) const {
  if (!createPrivateFolders(path_.parent_path())) return;
  if (!writeFileAtomically(path_, std::string_view(progress.encode()))) {
    std::fprintf(stderr, "quorvale-unlock: the set-up\u2019s progress couldn\u2019t be kept\n");
  }
}

void SetUpProgressFile::clear() const {
  std::error_code ec;
  // Only a file of ours: a link or anything else at the path is left alone.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path_, ec))) std::filesystem::remove(path_, ec);
}

}  // namespace quorvale
