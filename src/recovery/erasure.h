// The Reed-Solomon code of one stripe, by ISA-L's erasure code: k data rows and m parity rows
// from a Cauchy matrix over GF(2^8), so that any k of the k + m rows give back the others.
// Rows are fed one at a time (ec_encode_data_update): a stripe's blocks need not be in memory
// together, which lets the sequence be read once, front to back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvik::recovery {

class StripeCode {
 public:
  StripeCode(std::uint32_t data_rows, std::uint32_t parity_rows);
  std::uint32_t data_rows() const { return k_; }
  std::uint32_t parity_rows() const { return m_; }

  // A linear map from k chosen rows to some output rows: outputs += coefficient * input as each
  // input row is fed.
  class Map {
   public:
    // The index among the inputs of row `row` (0..k+m-1); nullopt when it is not an input.
    std::optional<std::uint32_t> input_index(std::uint32_t row) const;
    std::uint32_t outputs() const { return static_cast<std::uint32_t>(output_rows_.size()); }
    const std::vector<std::uint32_t>& output_rows() const { return output_rows_; }
    // Adds input row `row`'s contribution (`length` bytes at `block`) to `outputs` (outputs()
    // buffers of `length` bytes, zeroed before the first input).
    void feed(std::uint32_t row, const unsigned char* block, std::size_t length,
              unsigned char** outputs) const;

   private:
    friend class StripeCode;
    std::uint32_t k_ = 0;
    std::vector<std::uint32_t> input_rows_;   // k rows, ascending
    std::vector<std::uint32_t> output_rows_;  // ascending
    std::vector<unsigned char> tables_;       // ec_init_tables of the coefficients
  };

  // Parity from data: inputs rows 0..k-1, outputs rows k..k+m-1.
  Map encoder() const;
  // The rows in `lost` (ascending, at most m) from the first k rows not lost; nullopt when more
  // than m are lost.
  std::optional<Map> decoder(const std::vector<std::uint32_t>& lost) const;

 private:
  std::uint32_t k_, m_;
  std::vector<unsigned char> matrix_;  // (k + m) x k: the identity above, the Cauchy rows below
};

}  // namespace tarvik::recovery
