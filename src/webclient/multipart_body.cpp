/*
 * Builds a multipart/form-data body as a list of pieces: text pieces held in memory, and file
 * pieces that keep an open file and a length taken from its status. The constructor lays out all
 * parts and sums their lengths into Size_, so the total is fixed before anything is sent. Read
 * streams the pieces in order and keeps the piece index and offset between calls; Rewind resets
 * that position so the same body can be sent again.
 */
#include "webclient/multipart_body.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/cp949.h"
#include "platform/clock.h"

namespace talvesso {

namespace {

constexpr const char* kCrLf = "\r\n";

bool IsBlankPath(const std::string& path) {
  return std::all_of(path.begin(), path.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

std::string MakeBoundary(std::chrono::system_clock::time_point now) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  // The remainder is negative for times before the epoch, so it is brought back into 0..999.
  if (millis.count() < 0) millis += std::chrono::milliseconds(1000);
  const std::tm local = platform::LocalTime(seconds);
  char digits[32];
  // tm_year counts from 1900, so % 100 keeps the last two digits of the year; every field has two
  // digits except the three of the milliseconds.
  std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d%02d%02d%03d", local.tm_mon + 1,
                local.tm_mday, local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis.count()));
  return std::string("--------") + digits;
}

TMultipartBody::TMultipartBody(std::string boundary, const std::string& uid,
                               const std::vector<std::string>& fieldNames,
                               const std::vector<std::string>& fieldValues,
                               const std::string& file1, const std::string& file2)
    : Boundary_(std::move(boundary)) {
  auto addField = [this](const std::string& name, const std::string& value) {
    AddText("--" + Boundary_ + kCrLf + "Content-Disposition: form-data; name=\"" + name + "\"" +
            kCrLf + kCrLf + value + kCrLf);
  };
  addField("UID", uid);
  // Names and values pair by position, and any surplus entries on the longer list are ignored.
  size_t count = std::min(fieldNames.size(), fieldValues.size());
  for (size_t i = 0; i < count; ++i) addField(fieldNames[i], fieldValues[i]);
  AddFile("file1", file1);
  AddFile("file2", file2);
  AddText("--" + Boundary_ + "--" + kCrLf);
  // Size_ is computed once, after the closing boundary, and covers every byte Read will deliver.
  for (const auto& piece : Pieces_) Size_ += piece.Length;
}

void TMultipartBody::AddText(std::string bytes) {
  // Neighbouring text pieces are merged so reading walks fewer pieces.
  if (!Pieces_.empty() && !Pieces_.back().File.Valid()) {
    Pieces_.back().Bytes += bytes;
    Pieces_.back().Length = static_cast<int64_t>(Pieces_.back().Bytes.size());
  } else {
    TPiece piece;
    piece.Length = static_cast<int64_t>(bytes.size());
    piece.Bytes = std::move(bytes);
    Pieces_.push_back(std::move(piece));
  }
}

void TMultipartBody::AddFile(const char* partName, const std::string& path) {
  if (IsBlankPath(path)) return;
  platform::TFile file = platform::TFile::OpenForReading(path);
  // A path that cannot be opened, or that is not a regular file, leaves the whole part out,
  // headers included.
  if (!file.Valid()) return;
  const auto status = file.Status();
  if (!status || status->Kind != platform::TEntryKind::RegularFile) return;
  // The file name goes out in the Korean code page like every other text of the form.
  std::string fileName = Utf8ToCp949(path).value_or(path);
  AddText("--" + Boundary_ + kCrLf + "Content-Disposition: form-data; name=\"" + partName +
          "\"; filename=\"" + fileName + "\"" + kCrLf + "Content-Type: application/unknown" +
          kCrLf + kCrLf);
  TPiece piece;
  // The length is the file's size at construction, and Read fails if the file later holds fewer
  // bytes.
  piece.Length = status->Size;
  piece.File = std::move(file);
  Pieces_.push_back(std::move(piece));
  AddText(kCrLf);
}

int64_t TMultipartBody::Read(char* buffer, size_t capacity) {
  size_t filled = 0;
  while (filled < capacity && Piece_ < Pieces_.size()) {
    TPiece& piece = Pieces_[Piece_];
    int64_t left = piece.Length - Offset_;
    if (left <= 0) {
      ++Piece_;
      Offset_ = 0;
      continue;
    }
    // capacity - filled is positive inside the loop, so want is at least 1 and never reaches past
    // the piece.
    size_t want = static_cast<size_t>(std::min<int64_t>(left, capacity - filled));
    if (!piece.File.Valid()) {
      std::memcpy(buffer + filled, piece.Bytes.data() + Offset_, want);
      filled += want;
      Offset_ += static_cast<int64_t>(want);
      continue;
    }
    const int64_t got = piece.File.ReadAt(buffer + filled, want, Offset_);
    if (got <= 0) return -1;  // the file ended early or could not be read
    filled += static_cast<size_t>(got);
    Offset_ += got;
  }
  return static_cast<int64_t>(filled);
}

void TMultipartBody::Rewind() {
  Piece_ = 0;
  Offset_ = 0;
}

}  // namespace talvesso
