#pragma once

#include "services/hub/ModelHubClient.h"

#include <QString>

#include <vector>

/// Which of a model's listed files the on-device summariser fetches, and the
/// rule for model ids and their folders.
namespace ModelFileSelection {

using TreeEntry = ModelHubClient::TreeEntry;

/// Valid when splitting at every "/", empty pieces dropped, gives exactly two
/// pieces: an organisation and a repository name.
bool isValidModelID(const QString& modelID);

/// The model's folder name: the id with every "/" replaced by "_".
QString folderName(const QString& modelID);

/// The file entries whose lower-cased extension is "safetensors", "json" or
/// "jinja", in listed order.
std::vector<TreeEntry> selected(const std::vector<TreeEntry>& listing);

/// Whether a listed path stays inside the model folder: relative, not empty,
/// and without ".." segments.
bool isSafePath(const QString& path);

} // namespace ModelFileSelection
