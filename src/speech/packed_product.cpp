#include "speech/packed_product.h"

#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tarvelo::speech {
namespace {

void check(dnnl_status_t status) {
    if (status != dnnl_success) {
        throw std::runtime_error("The int8 matrix product failed.");
    }
}

template <auto destroy>
struct Destroy {
    template <typename T>
    void operator()(T* handle) const {
        destroy(handle);
    }
};
using MemoryHandle = std::unique_ptr<dnnl_memory, Destroy<dnnl_memory_destroy>>;
using PrimitiveHandle = std::unique_ptr<dnnl_primitive, Destroy<dnnl_primitive_destroy>>;
using DescHandle = std::unique_ptr<dnnl_primitive_desc, Destroy<dnnl_primitive_desc_destroy>>;
using AttrHandle = std::unique_ptr<dnnl_primitive_attr, Destroy<dnnl_primitive_attr_destroy>>;
using StreamHandle = std::unique_ptr<dnnl_stream, Destroy<dnnl_stream_destroy>>;

// One for the process, never destroyed: the cached primitives below live as long.
dnnl_engine_t cpu_engine() {
    static const dnnl_engine_t engine = [] {
        dnnl_engine_t made;
        check(dnnl_engine_create(&made, dnnl_cpu, 0));
        return made;
    }();
    return engine;
}

// Each calling thread runs its products on a stream of its own.
dnnl_stream_t thread_stream() {
    thread_local const StreamHandle stream = [] {
        dnnl_stream_t made;
        check(dnnl_stream_create(&made, cpu_engine(), dnnl_stream_default_flags));
        return StreamHandle(made);
    }();
    return stream.get();
}

dnnl_memory_desc_t matrix(int rows, int cols, dnnl_data_type_t type, dnnl_format_tag_t tag) {
    dnnl_memory_desc_t desc;
    const dnnl_dims_t dims{rows, cols};
    check(dnnl_memory_desc_init_by_tag(&desc, 2, dims, type, tag));
    return desc;
}

MemoryHandle memory(const dnnl_memory_desc_t& desc, void* data) {
    dnnl_memory_t made;
    check(dnnl_memory_create(&made, &desc, cpu_engine(), data));
    return MemoryHandle(made);
}

// Without VNNI, oneDNN multiplies u8×s8 through 16-bit sums of pairs that saturate; on
// activations of 0..127 they cannot (2·127·127 < 2¹⁵), so there x is split into its
// positive and negative parts, multiplied as u8, and the two products subtracted.
bool pairs_saturate() {
    static const bool saturate = [] {
        const dnnl_cpu_isa_t isa = dnnl_get_effective_cpu_isa();
        return isa != dnnl_cpu_isa_avx512_core_vnni && isa != dnnl_cpu_isa_avx512_core_bf16 &&
               isa != dnnl_cpu_isa_avx512_core_amx;
    }();
    return saturate;
}

dnnl_data_type_t source_type() {
    return pairs_saturate() ? dnnl_u8 : dnnl_s8;
}

// x [rows][in] × weights [in][out] → s32 [rows][out]. The scratchpad is ours, so two
// threads may run one primitive at once.
DescHandle describe(int rows, int in, int out, const dnnl_memory_desc_t& weights) {
    const auto source = matrix(rows, in, source_type(), dnnl_ab);
    const auto sums = matrix(rows, out, dnnl_s32, dnnl_ab);
    dnnl_matmul_desc_t desc;
    check(dnnl_matmul_desc_init(&desc, &source, &weights, nullptr, &sums));
    dnnl_primitive_attr_t made_attr;
    check(dnnl_primitive_attr_create(&made_attr));
    const AttrHandle attr(made_attr);
    check(dnnl_primitive_attr_set_scratchpad_mode(attr.get(), dnnl_scratchpad_mode_user));
    dnnl_primitive_desc_t made;
    check(dnnl_primitive_desc_create(&made, &desc, attr.get(), cpu_engine(), nullptr));
    return DescHandle(made);
}

void run(dnnl_primitive_t primitive, std::vector<dnnl_exec_arg_t> args) {
    check(dnnl_primitive_execute(primitive, thread_stream(), static_cast<int>(args.size()),
                                 args.data()));
    check(dnnl_stream_wait(thread_stream()));
}

struct Product {
    int rows;
    int threads;
    dnnl_memory_desc_t weights;
    PrimitiveHandle primitive;
    dnnl_memory_desc_t scratchpad;
};

// oneDNN splits the work among the threads when it makes a primitive, and making one
// costs about as much as a small product: one per row count, thread count and weight
// layout, made on first use and kept (a model has a handful of shapes).
const Product& product_for(int rows, const dnnl_memory_desc_t& weights) {
    static std::mutex lock;
    static auto& products = *new std::vector<std::unique_ptr<Product>>;
    const int threads = omp_get_max_threads();
    const std::lock_guard guard(lock);
    for (const auto& product : products) {
        if (product->rows == rows && product->threads == threads &&
            dnnl_memory_desc_equal(&product->weights, &weights)) {
            return *product;
        }
    }
    const auto desc = describe(rows, static_cast<int>(weights.dims[0]),
                               static_cast<int>(weights.dims[1]), weights);
    dnnl_primitive_t primitive;
    check(dnnl_primitive_create(&primitive, desc.get()));
    products.push_back(std::make_unique<Product>(
        Product{rows, threads, weights, PrimitiveHandle(primitive),
                *dnnl_primitive_desc_query_md(desc.get(), dnnl_query_scratchpad_md, 0)}));
    return *products.back();
}

}  // namespace

struct PackedWeights {
    dnnl_memory_desc_t layout;
    MemoryHandle memory;  // the bytes, allocated by oneDNN
};

void pack_for_many_rows(Linear& layer, int rows) {
    const auto any = matrix(layer.in, layer.out, dnnl_s8, dnnl_format_tag_any);
    auto packed = std::make_shared<PackedWeights>();
    // The layout chosen for the usual row count serves any other.
    packed->layout = *dnnl_primitive_desc_query_md(describe(rows, layer.in, layer.out, any).get(),
                                                   dnnl_query_weights_md, 0);
    packed->memory = memory(packed->layout, DNNL_MEMORY_ALLOCATE);
    // Our rows are the columns of the [in][out] weight matrix.
    const auto plain = matrix(layer.in, layer.out, dnnl_s8, dnnl_ba);
    const auto from = memory(plain, layer.quantized.data());
    dnnl_primitive_desc_t made_desc;
    check(dnnl_reorder_primitive_desc_create(&made_desc, &plain, cpu_engine(), &packed->layout,
                                             cpu_engine(), nullptr));
    const DescHandle desc(made_desc);
    dnnl_primitive_t made;
    check(dnnl_primitive_create(&made, desc.get()));
    const PrimitiveHandle reorder(made);
    run(reorder.get(), {{DNNL_ARG_FROM, from.get()}, {DNNL_ARG_TO, packed->memory.get()}});
    // Assigning {} would keep the capacity.
    layer.quantized = std::vector<std::int8_t>();
    layer.compensation = std::vector<std::int32_t>();
    layer.packed = std::move(packed);
}

namespace {

void multiply(const dnnl_memory_desc_t& layout, dnnl_memory_t weights, const void* x, int rows,
              std::int32_t* sums) {
    const Product& product = product_for(rows, layout);
    thread_local std::vector<char> scratch;
    scratch.resize(dnnl_memory_desc_get_size(&product.scratchpad));
    const int in = static_cast<int>(layout.dims[0]);
    const int out = static_cast<int>(layout.dims[1]);
    // oneDNN only reads the source.
    const auto source = memory(matrix(rows, in, source_type(), dnnl_ab), const_cast<void*>(x));
    const auto result = memory(matrix(rows, out, dnnl_s32, dnnl_ab), sums);
    const auto scratchpad = memory(product.scratchpad, scratch.data());
    run(product.primitive.get(), {{DNNL_ARG_SRC, source.get()},
                                  {DNNL_ARG_WEIGHTS, weights},
                                  {DNNL_ARG_DST, result.get()},
                                  {DNNL_ARG_SCRATCHPAD, scratchpad.get()}});
}

void exact_product(const dnnl_memory_desc_t& layout, dnnl_memory_t weights, const std::int8_t* x,
                   int rows, std::int32_t* sums) {
    if (!pairs_saturate()) {
        multiply(layout, weights, x, rows, sums);
        return;
    }
    const std::size_t count = std::size_t(rows) * static_cast<int>(layout.dims[0]);
    const std::size_t sum_count = std::size_t(rows) * static_cast<int>(layout.dims[1]);
    thread_local std::vector<std::uint8_t> positive_buffer, negative_buffer;
    thread_local std::vector<std::int32_t> negative_sum_buffer;
    positive_buffer.resize(count);
    negative_buffer.resize(count);
    negative_sum_buffer.resize(sum_count);
    std::uint8_t* const positive = positive_buffer.data();
    std::uint8_t* const negative = negative_buffer.data();
    std::int32_t* const negative_sums = negative_sum_buffer.data();
#pragma omp parallel for simd schedule(static) if (count > 65536)
    for (std::size_t i = 0; i < count; ++i) {
        positive[i] = static_cast<std::uint8_t>(x[i] > 0 ? x[i] : 0);
        negative[i] = static_cast<std::uint8_t>(x[i] < 0 ? -x[i] : 0);
    }
    multiply(layout, weights, positive, rows, sums);
    multiply(layout, weights, negative, rows, negative_sums);
#pragma omp parallel for simd schedule(static) if (sum_count > 65536)
    for (std::size_t i = 0; i < sum_count; ++i) {
        sums[i] -= negative_sums[i];
    }
}

}  // namespace

void packed_product(const PackedWeights& weights, const std::int8_t* x, int rows,
                    std::int32_t* sums) {
    exact_product(weights.layout, weights.memory.get(), x, rows, sums);
}

void row_major_product(const Linear& layer, const std::int8_t* x, int rows, std::int32_t* sums) {
    // Our rows are the columns of the [in][out] weight matrix; oneDNN only reads them.
    const auto layout = matrix(layer.in, layer.out, dnnl_s8, dnnl_ba);
    const auto weights = memory(layout, const_cast<std::int8_t*>(layer.quantized.data()));
    exact_product(layout, weights.get(), x, rows, sums);
}

std::size_t packed_size(const PackedWeights& weights) {
    return dnnl_memory_desc_get_size(&weights.layout);
}

}  // namespace tarvelo::speech
