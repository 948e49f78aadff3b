// MD5 throughput of our digest next to OpenSSL's, on the same inputs in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "common/md5.h"

namespace {

std::string Input(size_t n) {
  std::string s(n, '\0');
  // Byte i is (131 * i + 7) mod 256, so the data starts 7, 138, 13 and is identical for both
  // contestants.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + 7);
  return s;
}

void BM_Md5_Ours(benchmark::State& state) {
  const std::string data = Input(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(common::TextDigest(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Md5_OpenSSL(benchmark::State& state) {
  const std::string data = Input(static_cast<size_t>(state.range(0)));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Created once outside the timed loop, so its allocation is not measured; EVP_DigestInit_ex
  // restarts it for each digest.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const EVP_MD* md5 = EVP_md5();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md5, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, md, &len);
    benchmark::DoNotOptimize(md);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// MD5 pads 64 bytes out to two blocks, so this size weighs the per-call cost, while 1 MiB weighs
// bulk throughput.
BENCHMARK(BM_Md5_Ours)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_Md5_OpenSSL)->Arg(64)->Arg(1 << 20);
BENCHMARK_MAIN();
