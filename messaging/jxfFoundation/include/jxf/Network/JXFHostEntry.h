#pragma once

#include <string>
#include <vector>

#include "jxf/Network/JXFIPAddress.h"

struct PRHostEnt;

/// The answer to one name or address lookup. Lookups block the calling thread; every failure is "FND.0001".
class JXF_API JXFHostEntry : public virtual JXFObject {
public:
    void resolve(const JXFConstStringPtr& hostName, JXFError& error);
    void resolve(const JXFSharedPtr<JXFIPAddress>& address, JXFError& error);

    JXFStringPtr hostname() const;
    /// The address at `index`, which moves on. Past the last one it gives an empty address and `index` becomes 0.
    JXFSharedPtr<JXFIPAddress> addresses(unsigned& index, JXFError& error) const;
    /// The alias at `index`, which moves on, or becomes 0 with the last one.
    JXFStringPtr aliases(unsigned& index, JXFError& error) const;

    /// Reads "host" or "host:port", looking the host up unless it is numeric.
    static JXFSharedPtr<JXFIPAddress> convertToIPAddress(const JXFConstStringPtr& text, JXFError& error);

private:
    void store(const PRHostEnt& entry);

    std::string name_;
    std::vector<std::string> addresses_;  // raw bytes
    std::vector<std::string> aliases_;
};
