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
  if (lost.empty()) return map;
  const auto is_lost = [&](std::uint32_t r) { return std::binary_search(lost.begin(), lost.end(), r); };
  // The lost data rows come from as many parity rows that are there: with the code systematic,
  // only that small square of the matrix is inverted, not a k x k one per stripe.
  std::vector<std::uint32_t> lost_data, parity_used;
  for (std::uint32_t r : lost)
    if (r < k_) lost_data.push_back(r);
  const std::size_t e = lost_data.size();
  for (std::uint32_t r = k_; r < k_ + m_ && parity_used.size() < e; ++r)
    if (!is_lost(r)) parity_used.push_back(r);
  if (parity_used.size() < e) return std::nullopt;
  for (std::uint32_t r = 0; r < k_; ++r)
    if (!is_lost(r)) map.input_rows_.push_back(r);
  map.input_rows_.insert(map.input_rows_.end(), parity_used.begin(), parity_used.end());
  // k inputs in all: the data rows that are there and one parity row for each lost one.

  const auto a = [&](std::uint32_t row, std::uint32_t column) { return matrix_[std::size_t{row} * k_ + column]; };
  std::vector<unsigned char> inverse(e * e);
  if (e > 0) {
    std::vector<unsigned char> square(e * e);
    for (std::size_t i = 0; i < e; ++i)
      for (std::size_t t = 0; t < e; ++t) square[i * e + t] = a(parity_used[i], lost_data[t]);
    if (gf_invert_matrix(square.data(), inverse.data(), static_cast<int>(e)) != 0) return std::nullopt;
  }
  // data[L_t] = sum_i inverse[t][i] * (parity[P_i] + sum_{j not lost} A[P_i][j] * data[j]):
  // each lost data row as coefficients over the inputs, in the inputs' order.
  const std::size_t inputs = map.input_rows_.size();
  std::vector<std::vector<unsigned char>> data_rows(e, std::vector<unsigned char>(inputs, 0));
  for (std::size_t t = 0; t < e; ++t) {
    for (std::size_t x = 0; x < inputs; ++x) {
      const std::uint32_t input = map.input_rows_[x];
      unsigned char c = 0;
      for (std::size_t i = 0; i < e; ++i) {
        const unsigned char weight = input < k_ ? a(parity_used[i], input) : (input == parity_used[i] ? 1 : 0);
        if (weight) c ^= gf_mul(inverse[t * e + i], weight);
      }
      data_rows[t][x] = c;
    }
  }
  std::vector<unsigned char> coefficients(lost.size() * inputs, 0);
  for (std::size_t o = 0; o < lost.size(); ++o) {
    const std::uint32_t row = lost[o];
    unsigned char* out = &coefficients[o * inputs];
    if (row < k_) {
      const std::size_t t = static_cast<std::size_t>(std::find(lost_data.begin(), lost_data.end(), row) - lost_data.begin());
      std::copy(data_rows[t].begin(), data_rows[t].end(), out);
      continue;
    }
    // A lost parity row: its matrix row over the data, the lost data put in terms of the inputs.
    for (std::size_t x = 0; x < inputs; ++x)
      if (map.input_rows_[x] < k_) out[x] = a(row, map.input_rows_[x]);
    for (std::size_t t = 0; t < e; ++t) {
      const unsigned char weight = a(row, lost_data[t]);
      if (!weight) continue;
      for (std::size_t x = 0; x < inputs; ++x) out[x] ^= gf_mul(weight, data_rows[t][x]);
    }
  }
  map.tables_.resize(kTableBytesPerCoefficient * k_ * lost.size());
  ec_init_tables(static_cast<int>(k_), static_cast<int>(lost.size()), coefficients.data(),
                 map.tables_.data());
  return map;
}

}  // namespace tarvik::recovery
