#!/bin/sh
# Uploads a store to an S3 bucket after a pack: the contents first, with the long lifetime, then
# the list, uncached, so that a list is never offered before its files. Nothing is deleted.
#   sh s3-upload.sh STORE BUCKET [aws options, e.g. --profile NAME or --endpoint-url URL]
set -eu
store=$1
bucket=$2
shift 2
for folder in files packs; do
  [ -d "$store/$folder" ] || continue
  aws s3 sync "$store/$folder" "s3://$bucket/$folder" --no-progress \
    --cache-control "public, max-age=31536000, immutable" \
    --content-type application/octet-stream "$@"
done
aws s3 cp "$store/manifest.signed" "s3://$bucket/manifest.signed" --no-progress \
  --cache-control no-cache --content-type application/octet-stream "$@"
