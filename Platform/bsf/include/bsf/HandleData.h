#pragma once
#include <cstring>

namespace bs {

//! The counted reference through which copies of a handle share their handle data. Data is any
//! class with an atomic RefCount that starts at one for its first holder.
//!
//! Handles are kept by value in script engines, whose stacks are made of four-byte slots, so a
//! handle can't need more than four-byte alignment: the pointer is kept as bytes.
template <class Data>
class SharedHandleData {
public:
    SharedHandleData() { store(nullptr); }
    //! Takes over the one reference the data was made with
    explicit SharedHandleData(Data* adopted) { store(adopted); }

    SharedHandleData(const SharedHandleData& other) {
        Data* data = other.get();
        if (data)
            data->RefCount.fetch_add(1);
        store(data);
    }

    SharedHandleData& operator=(const SharedHandleData& other) {
        Data* data = other.get();
        if (data)
            data->RefCount.fetch_add(1);
        release();
        store(data);
        return *this;
    }

    ~SharedHandleData() { release(); }

    //! Gives back this reference; the data goes with the last one
    void release() {
        Data* data = get();
        store(nullptr);
        if (data && data->RefCount.fetch_sub(1) == 1)
            delete data;
    }

    Data* get() const {
        Data* data;
        std::memcpy(&data, Bytes, sizeof(data));
        return data;
    }

private:
    void store(Data* data) { std::memcpy(Bytes, &data, sizeof(data)); }

    unsigned char Bytes[sizeof(Data*)];
};

} // namespace bs
