#include "recovery/erasure.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <stdexcept>

namespace tarvik::recovery {

namespace {

constexpr std::size_t kTableBytesPerCoefficient = 32;  // ec_init_tables' layout

}  // namespace

StripeCode::StripeCode(std::uint32_t data_rows, std::uint32_t parity_rows)
    : k_(data_rows), m_(parity_rows), matrix_(std::size_t{data_rows + parity_rows} * data_rows) {
  if (k_ == 0 || m_ == 0 || k_ + m_ > 255) throw std::invalid_argument("stripe code size");
  gf_gen_cauchy1_matrix(matrix_.data(), static_cast<int>(k_ + m_), static_cast<int>(k_));
}

std::optional<std::uint32_t> StripeCode::Map::input_index(std::uint32_t row) const {
  auto it = std::lower_bound(input_rows_.begin(), input_rows_.end(), row);
  if (it == input_rows_.end() || *it != row) return std::nullopt;
  return static_cast<std::uint32_t>(it - input_rows_.begin());
}

void StripeCode::Map::feed(std::uint32_t row, const unsigned char* block, std::size_t length,
                           unsigned char** outputs) const {
  const auto index = input_index(row);
  if (!index || output_rows_.empty()) return;
  ec_encode_data_update(static_cast<int>(length), static_cast<int>(k_),
                        static_cast<int>(output_rows_.size()), static_cast<int>(*index),
                        const_cast<unsigned char*>(tables_.data()),
                        const_cast<unsigned char*>(block), outputs);
}

StripeCode::Map StripeCode::encoder() const {
  Map map;
  map.k_ = k_;
  for (std::uint32_t r = 0; r < k_; ++r) map.input_rows_.push_back(r);
  for (std::uint32_t r = k_; r < k_ + m_; ++r) map.output_rows_.push_back(r);
  map.tables_.resize(kTableBytesPerCoefficient * k_ * m_);
  ec_init_tables(static_cast<int>(k_), static_cast<int>(m_), const_cast<unsigned char*>(&matrix_[std::size_t{k_} * k_]),
                 map.tables_.data());
  return map;
}

std::optional<StripeCode::Map> StripeCode::decoder(const std::vector<std::uint32_t>& lost) const {
  if (lost.size() > m_) return std::nullopt;
  Map map;
  map.k_ = k_;
  map.output_rows_ = lost;
  for (std::uint32_t r = 0; r < k_ + m_ && map.input_rows_.size() < k_; ++r)
    if (!std::binary_search(lost.begin(), lost.end(), r)) map.input_rows_.push_back(r);
  if (lost.empty()) return map;
  // The inputs' rows of the matrix, inverted, give the data rows from the inputs; a lost
  // parity row is its matrix row times that.
  std::vector<unsigned char> chosen(std::size_t{k_} * k_), inverse(std::size_t{k_} * k_);
  for (std::uint32_t i = 0; i < k_; ++i)
    std::copy_n(&matrix_[std::size_t{map.input_rows_[i]} * k_], k_, &chosen[std::size_t{i} * k_]);
  if (gf_invert_matrix(chosen.data(), inverse.data(), static_cast<int>(k_)) != 0) return std::nullopt;
  std::vector<unsigned char> coefficients(lost.size() * k_);
  for (std::size_t o = 0; o < lost.size(); ++o) {
    const std::uint32_t row = lost[o];
    for (std::uint32_t j = 0; j < k_; ++j) {
      unsigned char c = 0;
      if (row < k_) {
        c = inverse[std::size_t{row} * k_ + j];
      } else {
        for (std::uint32_t i = 0; i < k_; ++i)
          c ^= gf_mul(matrix_[std::size_t{row} * k_ + i], inverse[std::size_t{i} * k_ + j]);
      }
      coefficients[o * k_ + j] = c;
    }
  }
  map.tables_.resize(kTableBytesPerCoefficient * k_ * lost.size());
  ec_init_tables(static_cast<int>(k_), static_cast<int>(lost.size()), coefficients.data(),
                 map.tables_.data());
  return map;
}

}  // namespace tarvik::recovery
