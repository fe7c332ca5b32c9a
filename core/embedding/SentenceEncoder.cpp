#include "core/embedding/SentenceEncoder.h"

#include <cblas.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "core/sys/AtomicFile.h"
#include "core/sys/SharedLibrary.h"

namespace ombrel::embedding {

static_assert(std::endian::native == std::endian::little, "the weight shards are little-endian floats");

namespace {

constexpr int kHeads = 4;
constexpr int kEmbeddingWidth = 256;
constexpr int kHiddenWidth = 512;
constexpr int kFeedForwardWidth = 1536;
constexpr int kTimingChannels = 128;

const std::string kEncode = "module_apply_default/Encoder_en/KonaTransformer/Encode/";
const std::string kKernels = "module/Encoder_en/KonaTransformer/Encode/";

// The two OpenBLAS functions we call. The library is loaded on the first encoder, not at program start,
// because loading it starts one thread per core.
struct Blas {
    decltype(&cblas_sgemm) sgemm = nullptr;
    decltype(&openblas_set_num_threads) setNumThreads = nullptr;
};

Blas loadBlas() {
    void* library = sys::openSharedLibrary({OMBREL_OPENBLAS_LIBRARY, "libopenblas.so.0"}, "OpenBLAS");
    Blas blas;
    sys::resolveSymbol(library, "cblas_sgemm", "OpenBLAS", blas.sgemm);
    sys::resolveSymbol(library, "openblas_set_num_threads", "OpenBLAS", blas.setNumThreads);
    // Callers run one text per thread; OpenBLAS's own threads would only fight them for the cores.
    blas.setNumThreads(1);
    return blas;
}

// Loaded once per process; a failed load is tried again by the next encoder.
const Blas& blas() {
    static const Blas loaded = loadBlas();
    return loaded;
}

// A matrix product with row-major operands: C = alpha * A(m x k) * B(k x n) + beta * C.
void gemm(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc,
          float alpha = 1.0f, bool transposeB = false) {
    blas().sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, m, n, k, alpha, a, lda, b,
                 ldb, beta, c, ldc);
}

// The weights as one array, the shards laid end to end in the manifest's order, in a range of the address space
// of its own. Where every shard starts on a page (the model's shards are of 4 MiB), each is mapped from its file:
// a text's first encoding then takes what it uses from the file cache, with no fresh memory to fault in and fill
// first, and what no text uses is never read. Otherwise the range is memory of its own that the shards are read
// into. The model's files are part of the installation and only ever replaced whole (an update writes new ones),
// never rewritten in place, so a mapped shard keeps the weights it was mapped with.
class WeightArray {
public:
    WeightArray() = default;
    WeightArray(const WeightArray&) = delete;
    WeightArray& operator=(const WeightArray&) = delete;
    ~WeightArray() {
        if (base_ != MAP_FAILED) ::munmap(base_, bytes_);
    }

    // Room for `floats` floats: a range to map shards into, or with `writable`, memory to read them into.
    void reserve(std::size_t floats, bool writable) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        bytes_ = std::max<std::size_t>((floats * sizeof(float) + page - 1) / page * page, page);
        base_ = ::mmap(nullptr, bytes_, writable ? PROT_READ | PROT_WRITE : PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base_ == MAP_FAILED) throw std::bad_alloc();
    }
    // Maps the open file `fd` of `bytes` read-only at float `at` (which starts a page); false when that fails or
    // the file is of another length (past its end would lie no memory).
    bool map(int fd, std::size_t at, std::size_t bytes) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == bytes &&
               ::mmap(data() + at, bytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED;
    }
    // Reads `bytes` of the open file `fd` into the memory at float `at`; false when the file ends first.
    bool read(int fd, std::size_t at, std::size_t bytes) {
        auto* out = reinterpret_cast<char*>(data() + at);
        for (off_t offset = 0; bytes > 0;) {
            const ssize_t n = ::pread(fd, out, bytes, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            out += n, offset += n, bytes -= static_cast<std::size_t>(n);
        }
        return true;
    }
    float* data() const { return static_cast<float*>(base_); }

private:
    void* base_ = MAP_FAILED;
    std::size_t bytes_ = 0;
};

void fillRows(float* out, const float* row, std::size_t rows, std::size_t width) {
    for (std::size_t r = 0; r < rows; ++r) std::copy(row, row + width, out + r * width);
}

void addRows(float* out, const float* row, std::size_t rows, std::size_t width) {
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t i = 0; i < width; ++i) out[r * width + i] += row[i];
}

}  // namespace

struct SentenceEncoder::Weights {
    struct Layer {
        int inputWidth = 0, attentionWidth = 0;
        float queryScale = 0;
        const float *attentionNormScale, *attentionNormBias, *qkv, *qkvBias, *output, *outputBias;
        const float* dense = nullptr;  // projects the layer's input to the hidden width when they differ
        const float* denseBias = nullptr;
        const float *ffnNormScale, *ffnNormBias, *ffn1, *ffn1Bias, *ffn2, *ffn2Bias;
    };

    WeightArray data;
    std::map<std::string, std::pair<std::size_t, std::vector<int>>> tensors;  // name -> offset, shape

    const float* embeddings = nullptr;
    std::vector<float> timing;  // kMaxTokens x kEmbeddingWidth: sin then cos of position * inverse timescale
    Layer layers[2];
    const float *tanhWeights = nullptr, *tanhBias = nullptr;
    float normEpsilon = 0, l2Epsilon = 0;
    std::size_t vocabularyRows = 0;

    const float* tensor(const std::string& name, std::vector<int> shape) const {
        auto it = tensors.find(name);
        if (it == tensors.end()) throw std::runtime_error("model weight missing: " + name);
        if (it->second.second != shape) throw std::runtime_error("model weight of unexpected shape: " + name);
        return data.data() + it->second.first;
    }
    float scalar(const std::string& name) const { return *tensor(name, {}); }

    void bindLayer(int k, int inputWidth) {
        Layer& l = layers[k];
        const std::string stack = kEncode + "TransformerStack/Layer_" + std::to_string(k) + "/TransformerLayer/";
        const std::string layer = kEncode + "Layer_" + std::to_string(k) + "/TransformerLayer/";
        const std::string kernel = kKernels + "Layer_" + std::to_string(k) + "/TransformerLayer/MultiheadAttention/";
        const std::string norm = "layer_prepostprocess/layer_norm/layer_norm_";
        l.inputWidth = inputWidth;
        l.attentionWidth = inputWidth;
        const int a = l.attentionWidth;
        l.queryScale = scalar(stack + "MultiheadAttention/mul/y");
        l.attentionNormScale = tensor(layer + norm + "scale/ConcatPartitions/concat", {inputWidth});
        l.attentionNormBias = tensor(layer + norm + "bias/ConcatPartitions/concat", {inputWidth});
        l.qkv = tensor(kernel + "qkv_transform_single/kernel/part_0", {1, 1, inputWidth, 3 * a});
        l.qkvBias = tensor(layer + "MultiheadAttention/qkv_transform_single/bias/ConcatPartitions/concat", {3 * a});
        l.output = tensor(kernel + "output_transform_single/kernel/part_0", {1, 1, a, kHiddenWidth});
        l.outputBias =
            tensor(layer + "MultiheadAttention/output_transform_single/bias/ConcatPartitions/concat", {kHiddenWidth});
        if (inputWidth != kHiddenWidth) {
            l.dense = tensor(layer + "dense/kernel/ConcatPartitions/concat", {inputWidth, kHiddenWidth});
            l.denseBias = tensor(layer + "dense/bias/ConcatPartitions/concat", {kHiddenWidth});
        }
        l.ffnNormScale = tensor(layer + "FFN/" + norm + "scale/ConcatPartitions/concat", {kHiddenWidth});
        l.ffnNormBias = tensor(layer + "FFN/" + norm + "bias/ConcatPartitions/concat", {kHiddenWidth});
        l.ffn1 = tensor(stack + "FFN/conv1/Tensordot/Reshape_1", {kHiddenWidth, kFeedForwardWidth});
        l.ffn1Bias = tensor(layer + "FFN/conv1/bias/ConcatPartitions/concat", {kFeedForwardWidth});
        l.ffn2 = tensor(stack + "FFN/conv2/Tensordot/Reshape_1", {kFeedForwardWidth, kHiddenWidth});
        l.ffn2Bias = tensor(layer + "FFN/conv2/bias/ConcatPartitions/concat", {kHiddenWidth});
    }

    void load(const std::string& directory) {
        // Read whole and then parsed: parsing from a stream took several times as long.
        std::string text;
        try {
            text = sys::readFile(directory + "/model.json");
        } catch (const std::system_error&) {
            throw std::runtime_error("cannot read " + directory + "/model.json");
        }
        auto model = nlohmann::json::parse(text, nullptr, false);
        if (model.is_discarded() || !model.contains("weightsManifest") || !model["weightsManifest"].is_array() ||
            model["weightsManifest"].empty())
            throw std::runtime_error("model.json has no weights manifest");
        const auto& manifest = model["weightsManifest"][0];

        std::size_t total = 0;
        for (const auto& w : manifest.at("weights")) {
            std::vector<int> shape = w.at("shape").get<std::vector<int>>();
            std::size_t count = 1;
            for (int d : shape) {
                if (d < 0) throw std::runtime_error("bad weight shape in model.json");
                count *= static_cast<std::size_t>(d);
            }
            // Integer entries are graph constants we do not need, but they take their place in the blob.
            if (w.at("dtype") == "float32") tensors[w.at("name").get<std::string>()] = {total, shape};
            total += count;
        }
        struct Shard {
            std::string path;
            std::size_t at, floats;
        };
        std::vector<Shard> shards;
        std::size_t filled = 0;
        for (const auto& p : manifest.at("paths")) {
            auto name = p.get<std::string>();
            if (name.find('/') != std::string::npos || name.starts_with("."))
                throw std::runtime_error("unexpected shard name in model.json");
            const std::string path = directory + "/" + name;
            std::error_code error;
            const auto bytes = static_cast<std::size_t>(std::filesystem::file_size(path, error));
            if (error) throw std::runtime_error("cannot read " + path);
            if (bytes % 4 != 0 || filled + bytes / 4 > total) throw std::runtime_error("weight shards do not fit");
            shards.push_back({path, filled, bytes / 4});
            filled += bytes / 4;
        }
        if (filled != total) throw std::runtime_error("weight shards are shorter than the manifest");
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const bool mapped = std::all_of(shards.begin(), shards.end(),
                                        [&](const Shard& shard) { return shard.at * sizeof(float) % page == 0; });
        data.reserve(total, !mapped);
        // Mapped shards one after another, which costs next to nothing; read ones side by side, each into its
        // place: read one after another, faulting in the fresh pages of the array was much of what the first
        // search of a fresh process waited for.
        std::vector<std::future<void>> loads;
        for (const Shard& shard : shards)
            loads.push_back(std::async(mapped ? std::launch::deferred : std::launch::async | std::launch::deferred,
                                       [this, &shard, mapped] {
                const int fd = ::open(shard.path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) throw std::runtime_error("cannot read " + shard.path);
                const std::size_t bytes = shard.floats * sizeof(float);
                const bool loaded = mapped ? data.map(fd, shard.at, bytes) : data.read(fd, shard.at, bytes);
                ::close(fd);
                if (!loaded) throw std::runtime_error("cannot read " + shard.path);
            }));
        for (auto& load : loads) load.get();

        embeddings = tensor("module/Embeddings_en", {8002, kEmbeddingWidth});
        vocabularyRows = 8002;
        const float* inverse = tensor(
            kEncode + "TransformerStack/Layer_0/AddTimingSignal/TimingSignal/ExpandDims_1", {1, kTimingChannels});
        timing.resize(SentenceEncoder::kMaxTokens * kEmbeddingWidth);
        for (std::size_t i = 0; i < SentenceEncoder::kMaxTokens; ++i)
            for (int k = 0; k < kTimingChannels; ++k) {
                float angle = static_cast<float>(i) * inverse[k];
                timing[i * kEmbeddingWidth + static_cast<std::size_t>(k)] = std::sin(angle);
                timing[i * kEmbeddingWidth + kTimingChannels + static_cast<std::size_t>(k)] = std::cos(angle);
            }
        bindLayer(0, kEmbeddingWidth);
        bindLayer(1, kHiddenWidth);
        tanhWeights = tensor("module/Encoder_en/hidden_layers/tanh_layer_0/weights", {kHiddenWidth, kHiddenWidth});
        tanhBias = tensor("module/Encoder_en/hidden_layers/tanh_layer_0/bias", {kHiddenWidth});
        normEpsilon =
            scalar(kEncode + "TransformerStack/Layer_1/TransformerLayer/FFN/layer_prepostprocess/layer_norm/Cast/x");
        l2Epsilon = scalar("module_apply_default/Encoder_en/hidden_layers/l2_normalize/Maximum/y");
    }
};

// Work buffers, kept between calls: fresh megabyte buffers per text cost page faults. They are lent out one set
// per running call rather than kept per thread, so that buffers a warm-up filled serve a later call on any
// thread.
struct SentenceEncoder::Scratch {
    std::vector<float> x, normed, qkv, context, hidden, ffn, scores;

    // A set of buffers large enough for `rows` token rows, for the length of a call.
    class Lease {
    public:
        explicit Lease(std::size_t rows) {
            {
                std::lock_guard lock(poolMutex());
                if (!pool().empty()) {
                    scratch_ = std::move(pool().back());
                    pool().pop_back();
                }
            }
            if (!scratch_) scratch_ = std::make_unique<Scratch>();
            auto ensure = [](std::vector<float>& v, std::size_t n) {
                if (v.size() < n) v.resize(n);
            };
            Scratch& s = *scratch_;
            ensure(s.x, rows * kHiddenWidth);
            ensure(s.normed, rows * kHiddenWidth);
            ensure(s.qkv, rows * 3 * kHiddenWidth);
            ensure(s.context, rows * kHiddenWidth);
            ensure(s.hidden, rows * kHiddenWidth);
            ensure(s.ffn, rows * kFeedForwardWidth);
            ensure(s.scores, kMaxTokens * kMaxTokens);
        }
        ~Lease() {
            std::lock_guard lock(poolMutex());
            pool().push_back(std::move(scratch_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Scratch& operator*() const { return *scratch_; }

    private:
        // Never destroyed: a lease may still be returned while exit() runs the destructors of statics.
        static std::mutex& poolMutex() {
            static std::mutex& m = *new std::mutex;
            return m;
        }
        static std::vector<std::unique_ptr<Scratch>>& pool() {
            static std::vector<std::unique_ptr<Scratch>>& idle = *new std::vector<std::unique_ptr<Scratch>>;
            return idle;
        }
        std::unique_ptr<Scratch> scratch_;
    };
};

namespace {

// Layer normalisation over each row: (x - mean) / sqrt(variance + epsilon) * scale + bias.
void layerNorm(const float* in, float* out, std::size_t rows, int width, const float* scale, const float* bias,
               float epsilon) {
    for (std::size_t r = 0; r < rows; ++r) {
        const float* x = in + r * static_cast<std::size_t>(width);
        float* y = out + r * static_cast<std::size_t>(width);
        float mean = 0;
        for (int i = 0; i < width; ++i) mean += x[i];
        mean /= static_cast<float>(width);
        float variance = 0;
        for (int i = 0; i < width; ++i) variance += (x[i] - mean) * (x[i] - mean);
        variance /= static_cast<float>(width);
        float inverse = 1.0f / std::sqrt(variance + epsilon);
        for (int i = 0; i < width; ++i) y[i] = (x[i] - mean) * inverse * scale[i] + bias[i];
    }
}

void softmaxRows(float* s, int rows, int width) {
    for (int r = 0; r < rows; ++r) {
        float* row = s + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        float top = *std::max_element(row, row + width);
        float sum = 0;
        for (int i = 0; i < width; ++i) sum += row[i] = std::exp(row[i] - top);
        float inverse = 1.0f / sum;
        for (int i = 0; i < width; ++i) row[i] *= inverse;
    }
}

}  // namespace

struct SentenceEncoder::Loaded {
    SentencePieceTokenizer tokenizer;
    std::unique_ptr<Weights> weights;
};

// The vocabulary, the weights and OpenBLAS load side by side: together they are much of what the first search of
// a fresh process waits for.
SentenceEncoder::SentenceEncoder(const std::string& directory)
    : SentenceEncoder([&directory] {
          constexpr auto policy = std::launch::async | std::launch::deferred;  // in turn when no thread is to be had
          auto vocabulary =
              std::async(policy, [&directory] { return SentencePieceTokenizer::fromJsonFile(directory + "/vocab.json"); });
          auto library = std::async(policy, [] { blas(); });
          auto weights = std::make_unique<Weights>();
          weights->load(directory);
          library.get();
          return Loaded{vocabulary.get(), std::move(weights)};
      }()) {}

SentenceEncoder::SentenceEncoder(Loaded&& loaded)
    : tokenizer_(std::move(loaded.tokenizer)), weights_(std::move(loaded.weights)) {}

SentenceEncoder::~SentenceEncoder() = default;

std::optional<std::string> SentenceEncoder::defaultDirectory() {
    auto holdsModel = [](const std::string& dir) {
        std::error_code ec;
        return std::filesystem::is_regular_file(dir + "/model.json", ec) &&
               std::filesystem::is_regular_file(dir + "/vocab.json", ec);
    };
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::string beside = executable.parent_path().string() + "/embedding-model";
        if (holdsModel(beside)) return beside;
    }
#ifdef OMBREL_EMBEDDING_MODEL_BUILD_DIR
    if (holdsModel(OMBREL_EMBEDDING_MODEL_BUILD_DIR)) return std::string(OMBREL_EMBEDDING_MODEL_BUILD_DIR);
#endif
    return std::nullopt;
}

std::string SentenceEncoder::collapseWhiteSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inSpace = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!inSpace) out.push_back(' ');
            inSpace = true;
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            inSpace = false;
        }
    }
    return out;
}

std::vector<float> SentenceEncoder::embed(std::string_view text) const {
    return encode(tokenizer_.encode(collapseWhiteSpace(text)));
}

std::vector<std::vector<float>> SentenceEncoder::embed(std::span<const std::string> texts) const {
    std::vector<std::vector<std::int32_t>> batch;
    batch.reserve(texts.size());
    for (const auto& t : texts) batch.push_back(tokenizer_.encode(collapseWhiteSpace(t)));
    return encode(batch);
}

std::vector<float> SentenceEncoder::encode(std::span<const std::int32_t> ids) const {
    std::vector<std::vector<std::int32_t>> one{std::vector<std::int32_t>(ids.begin(), ids.end())};
    return std::move(encode(one).front());
}

std::vector<std::vector<float>> SentenceEncoder::encode(std::span<const std::vector<std::int32_t>> batch) const {
    std::vector<std::vector<float>> out(batch.size());
    forward(batch, out);
    return out;
}

void SentenceEncoder::forward(std::span<const std::vector<std::int32_t>> batch,
                              std::vector<std::vector<float>>& out) const {
    const Weights& w = *weights_;
    // Row ranges of the texts in the stacked activations.
    std::vector<std::size_t> first(batch.size() + 1, 0);
    for (std::size_t t = 0; t < batch.size(); ++t) first[t + 1] = first[t] + std::min(batch[t].size(), kMaxTokens);
    const std::size_t rows = first.back();
    if (rows == 0) return;

    const Scratch::Lease lease(rows);
    Scratch& s = *lease;

    // Input: the token embedding twice (the graph adds it to itself) plus the timing signal of its position.
    for (std::size_t t = 0; t < batch.size(); ++t)
        for (std::size_t i = 0; i < first[t + 1] - first[t]; ++i) {
            auto id = static_cast<std::size_t>(batch[t][i]);
            if (id >= w.vocabularyRows) id = 0;
            const float* e = w.embeddings + id * kEmbeddingWidth;
            const float* timing = w.timing.data() + i * kEmbeddingWidth;
            float* x = s.x.data() + (first[t] + i) * kEmbeddingWidth;
            for (int k = 0; k < kEmbeddingWidth; ++k) x[k] = (e[k] + e[k]) + timing[k];
        }

    const int m = static_cast<int>(rows);
    float* x = s.x.data();
    float* h = s.hidden.data();
    for (const Weights::Layer& l : w.layers) {
        const int in = l.inputWidth, a = l.attentionWidth, headWidth = a / kHeads;
        // Self-attention over each text's own tokens.
        layerNorm(x, s.normed.data(), rows, in, l.attentionNormScale, l.attentionNormBias, w.normEpsilon);
        fillRows(s.qkv.data(), l.qkvBias, rows, static_cast<std::size_t>(3 * a));
        gemm(m, 3 * a, in, s.normed.data(), in, l.qkv, 3 * a, 1.0f, s.qkv.data(), 3 * a);
        for (std::size_t t = 0; t < batch.size(); ++t) {
            const int n = static_cast<int>(first[t + 1] - first[t]);
            if (n == 0) continue;
            const float* base = s.qkv.data() + first[t] * static_cast<std::size_t>(3 * a);
            float* context = s.context.data() + first[t] * static_cast<std::size_t>(a);
            for (int head = 0; head < kHeads; ++head) {
                const float* q = base + head * headWidth;
                const float* k = base + a + head * headWidth;
                const float* v = base + 2 * a + head * headWidth;
                gemm(n, n, headWidth, q, 3 * a, k, 3 * a, 0.0f, s.scores.data(), n, l.queryScale, true);
                softmaxRows(s.scores.data(), n, n);
                gemm(n, headWidth, n, s.scores.data(), n, v, 3 * a, 0.0f, context + head * headWidth, a);
            }
        }
        fillRows(h, l.outputBias, rows, kHiddenWidth);
        gemm(m, kHiddenWidth, a, s.context.data(), a, l.output, kHiddenWidth, 1.0f, h, kHiddenWidth);
        if (l.dense) {
            addRows(h, l.denseBias, rows, kHiddenWidth);
            gemm(m, kHiddenWidth, in, x, in, l.dense, kHiddenWidth, 1.0f, h, kHiddenWidth);
        } else {
            for (std::size_t i = 0; i < rows * kHiddenWidth; ++i) h[i] += x[i];
        }
        // Feed-forward block with its residual.
        layerNorm(h, s.normed.data(), rows, kHiddenWidth, l.ffnNormScale, l.ffnNormBias, w.normEpsilon);
        fillRows(s.ffn.data(), l.ffn1Bias, rows, kFeedForwardWidth);
        gemm(m, kFeedForwardWidth, kHiddenWidth, s.normed.data(), kHiddenWidth, l.ffn1, kFeedForwardWidth, 1.0f,
             s.ffn.data(), kFeedForwardWidth);
        for (std::size_t i = 0; i < rows * kFeedForwardWidth; ++i) s.ffn[i] = std::max(s.ffn[i], 0.0f);
        addRows(h, l.ffn2Bias, rows, kHiddenWidth);
        gemm(m, kHiddenWidth, kFeedForwardWidth, s.ffn.data(), kFeedForwardWidth, l.ffn2, kHiddenWidth, 1.0f, h,
             kHiddenWidth);
        std::swap(x, h);
    }

    // Mean over each text's tokens, tanh projection, unit length.
    std::vector<float> pooled(kHiddenWidth), projected(kHiddenWidth);
    for (std::size_t t = 0; t < batch.size(); ++t) {
        const std::size_t n = first[t + 1] - first[t];
        if (n == 0) continue;
        std::fill(pooled.begin(), pooled.end(), 0.0f);
        for (std::size_t r = first[t]; r < first[t + 1]; ++r)
            for (int k = 0; k < kHiddenWidth; ++k) pooled[k] += x[r * kHiddenWidth + k];
        for (float& p : pooled) p /= static_cast<float>(n);
        std::copy(w.tanhBias, w.tanhBias + kHiddenWidth, projected.begin());
        gemm(1, kHiddenWidth, kHiddenWidth, pooled.data(), kHiddenWidth, w.tanhWeights, kHiddenWidth, 1.0f,
             projected.data(), kHiddenWidth);
        float squares = 0;
        for (float& p : projected) {
            p = std::tanh(p);
            squares += p * p;
        }
        float inverse = 1.0f / std::sqrt(std::max(squares, w.l2Epsilon));
        for (float& p : projected) p *= inverse;
        out[t] = projected;
    }
}

double SentenceEncoder::matrixProductFlops(std::size_t tokens) {
    const double n = static_cast<double>(std::min(tokens, kMaxTokens));
    auto layer = [n](double in) {
        return 2 * n * (in * 3 * in + in * kHiddenWidth + 2.0 * kHiddenWidth * kFeedForwardWidth) +
               (in != kHiddenWidth ? 2 * n * in * kHiddenWidth : 0) + 2 * 2 * n * n * in;
    };
    return layer(kEmbeddingWidth) + layer(kHiddenWidth) + 2.0 * kHiddenWidth * kHiddenWidth;
}

void SentenceEncoder::runMatrixProductsOnly(std::size_t rows) const {
    const Weights& w = *weights_;
    const std::size_t n = std::min(rows, kMaxTokens);
    const int m = static_cast<int>(n);
    const Scratch::Lease lease(n);
    Scratch& s = *lease;
    for (const Weights::Layer& l : w.layers) {
        const int in = l.inputWidth, a = l.attentionWidth, headWidth = a / kHeads;
        gemm(m, 3 * a, in, s.normed.data(), in, l.qkv, 3 * a, 0.0f, s.qkv.data(), 3 * a);
        for (int head = 0; head < kHeads; ++head) {
            gemm(m, m, headWidth, s.qkv.data() + head * headWidth, 3 * a, s.qkv.data() + a + head * headWidth, 3 * a,
                 0.0f, s.scores.data(), m, 1.0f, true);
            gemm(m, headWidth, m, s.scores.data(), m, s.qkv.data() + 2 * a + head * headWidth, 3 * a, 0.0f,
                 s.context.data() + head * headWidth, a);
        }
        gemm(m, kHiddenWidth, a, s.context.data(), a, l.output, kHiddenWidth, 0.0f, s.hidden.data(), kHiddenWidth);
        if (l.dense) gemm(m, kHiddenWidth, in, s.x.data(), in, l.dense, kHiddenWidth, 1.0f, s.hidden.data(), kHiddenWidth);
        gemm(m, kFeedForwardWidth, kHiddenWidth, s.normed.data(), kHiddenWidth, l.ffn1, kFeedForwardWidth, 0.0f,
             s.ffn.data(), kFeedForwardWidth);
        gemm(m, kHiddenWidth, kFeedForwardWidth, s.ffn.data(), kFeedForwardWidth, l.ffn2, kHiddenWidth, 1.0f,
             s.hidden.data(), kHiddenWidth);
    }
    gemm(1, kHiddenWidth, kHiddenWidth, s.hidden.data(), kHiddenWidth, w.tanhWeights, kHiddenWidth, 0.0f,
         s.context.data(), kHiddenWidth);
}

}  // namespace ombrel::embedding
